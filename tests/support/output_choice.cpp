#include "output_choice.h"

#include <mutex>
#include <utility>

namespace media::gst {

namespace {

// Never destroyed: the output may be in use by workers when a test exits.
std::mutex &g_outputLock = *new std::mutex;
std::shared_ptr<Output> &g_output = *new std::shared_ptr<Output>;

}  // namespace

void SetOutput(std::shared_ptr<Output> output) {
    std::lock_guard lock(g_outputLock);
    g_output = std::move(output);
}

std::shared_ptr<Output> CurrentOutput() {
    std::lock_guard lock(g_outputLock);
    if (!g_output) g_output = SystemOutput();
    return g_output;
}

}  // namespace media::gst

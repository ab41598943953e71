/*
 * Keeps the process's one choice of output behind a lock and hands out shared references, so an
 * output replaced by SetOutput lives on while a holder still has it.
 */
#include "gst_output.h"

#include <mutex>
#include <utility>

namespace media::gst {

namespace {

class SilentSinks final : public Output {
public:
    GstElement *MakeSink() override {
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        // fakesink ignores the clock by default and would run through a file as fast as it is
        // decoded.
        if (sink) g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    }
    bool KeepsSinks() const override { return true; }
};

// Never destroyed: the output may be in use by workers when a host exits.
std::mutex &g_outputLock = *new std::mutex;
std::shared_ptr<Output> &g_output = *new std::shared_ptr<Output>;

}  // namespace

std::shared_ptr<Output> SilentOutput() { return std::make_shared<SilentSinks>(); }

void SetOutput(std::shared_ptr<Output> output) {
    std::lock_guard lock(g_outputLock);
    g_output = std::move(output);
}

std::shared_ptr<Output> CurrentOutput() {
    std::lock_guard lock(g_outputLock);
    // Filled on first use, and again after SetOutput(nullptr). The lock is held and not recursive,
    // so SystemOutput must not call back into SetOutput or CurrentOutput.
    if (!g_output) g_output = SystemOutput();
    return g_output;
}

}  // namespace media::gst

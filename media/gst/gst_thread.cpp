/*
 * Runs work on a detached thread, turning a refusal or a thrown exception into false.
 */
#include "gst_thread.h"

#include <thread>
#include <utility>

namespace media::gst {

bool StartThread(std::function<void()> body) noexcept {
    if (!ThreadsAllowed()) return false;
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace media::gst

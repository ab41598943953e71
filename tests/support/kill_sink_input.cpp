// The server's own call for ending one playback stream, which pactl does
// not offer (pacmd does, for PulseAudio alone): both servers answer it.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

#include "sound_server.h"

namespace soundserver {

namespace {

struct Asked {
    bool answered = false;
    bool done = false;
};

void OnDone(pa_context *, int success, void *data) {
    auto *asked = static_cast<Asked *>(data);
    asked->answered = true;
    asked->done = success != 0;
}

}  // namespace

bool Server::KillSinkInput(uint32_t index) const {
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "chanplay-test");
    Asked asked;
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    if (context && pa_context_connect(context, address().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!asked.answered && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            if (state == PA_CONTEXT_READY && !sent) {
                pa_operation *kill = pa_context_kill_sink_input(context, index, OnDone, &asked);
                if (!kill) break;
                pa_operation_unref(kill);
                sent = true;
            }
            // Not blocking: a server that stops answering leaves this at its deadline.
            if (pa_mainloop_iterate(loop, 0, nullptr) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return asked.done;
}

}  // namespace soundserver

// One output stream: plays what the mixer gives it, on one kind of output.
// Each kind is a small fixed set of calls (the sound server through
// libpulse, an ALSA device through GStreamer); tests add their own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "mixer.h"

namespace media::gst {

class Stream {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Stream() = default;  // closes it; never waits on the output without a bound

    // Connects, takes the output's rate, calls `mixer.Begin` and plays the
    // mix from then on; false when the output cannot be reached by `deadline`.
    virtual bool Open(Mixer &mixer, Clock::time_point deadline) = 0;
    // False once the stream failed or its server went away (the mixer has
    // been told to lose its voices).
    virtual bool alive() const = 0;
    // After an Open that failed: the output was reached but never answered
    // by the deadline (a stuck server, or its address held by a stuck
    // process). A later kind is not tried then: the ALSA device may be
    // routed to that same server by a plugin, and hang in it for good.
    virtual bool unanswered() const { return false; }
    // False while an alive stream is not being played (a server that takes
    // no sound, stopped say): starts fail at once instead of waiting.
    virtual bool answering() const { return true; }
    // The library ends: what was given is played out before `deadline` (a
    // server that reports its position ahead of what is heard still plays
    // what it holds), and nothing more is mixed.
    virtual void Drain(Clock::time_point) {}
};

using StreamMaker = std::function<std::unique_ptr<Stream>()>;

// The machine's sound server: PulseAudio, or PipeWire's PulseAudio service.
std::unique_ptr<Stream> MakeServerStream();
// The default ALSA device.
std::unique_ptr<Stream> MakeAlsaStream();

}  // namespace media::gst

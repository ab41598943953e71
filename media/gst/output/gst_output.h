// Where the GStreamer adapter's graphs send their sound: one stream for the
// whole library, fed by the mixer.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer.h"
#include "gst_stream.h"

namespace media::gst {

class Output {
public:
    using Clock = std::chrono::steady_clock;

    // Tries `kinds` in order; while a later one plays, the earlier ones are
    // looked at again once a second, at a start.
    explicit Output(std::vector<StreamMaker> kinds, std::shared_ptr<MixerTap> tap = nullptr);
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // For a start: the mixer of an open stream, opened now if there is
    // none or it went away, by `deadline` at most; null when nothing can be
    // reached. Each stream has a mixer of its own: the voices of one that
    // went away are lost with it.
    std::shared_ptr<Mixer> Ready(Clock::time_point deadline);
    // The library starts: open the stream, or try again if it is open.
    void Refresh();
    // The library ends: what the stream holds is played out (within a bound), then it closes.
    void Close();

private:
    bool OpenFrom(size_t first, size_t last, Clock::time_point deadline);
    void Drop();

    const std::vector<StreamMaker> kinds_;
    const std::shared_ptr<MixerTap> tap_;
    std::mutex lock_;  // the stream; held by the serialised calls only
    std::shared_ptr<Mixer> mixer_;
    std::unique_ptr<Stream> stream_;  // plays mixer_; goes first
    size_t kind_ = 0;  // of the open stream
    Clock::time_point lookedAt_{};
};

// The machine's sound server (PulseAudio, or PipeWire's PulseAudio
// service) or, without one, its ALSA device; never JACK, never a silent
// stand-in.
std::shared_ptr<Output> SystemOutput();

// The output graphs built now use: the system output as the library ships
// (gst_output_choice.cpp); tests link a choice of their own.
std::shared_ptr<Output> CurrentOutput();

}  // namespace media::gst

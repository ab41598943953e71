// Where a voice's sound comes from, as the mixer reads it: frames already in
// the mixer's format, handed over without waiting. A stored sound, a
// streaming decoder and a test's synthetic sound are each one of these.
#pragma once

#include <cstdint>

namespace media::gst {

class VoiceSource {
public:
    virtual ~VoiceSource() = default;

    // Mixer thread: up to `max` frames that are ready now, as interleaved
    // samples valid until the next call; `*frames` is 0 when none is ready
    // yet. Never waits, allocates or throws.
    virtual const float *Next(int max, int *frames) noexcept = 0;
    // Mixer thread, after Next gave nothing: no frame will ever come (the
    // sound's end, a decode that failed, a file changed under it).
    virtual bool Exhausted() const noexcept = 0;
    // Frames the whole sound is expected to hold; -1 while unknown.
    virtual int64_t Length() const noexcept { return -1; }
    // The channel is done with it: work still under way for it may stop.
    virtual void Abandon() noexcept {}
};

}  // namespace media::gst

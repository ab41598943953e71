#include "stream_ring.h"

#include <algorithm>

#include "mixer.h"

namespace media::gst {

StreamRing::StreamRing(int64_t expected)
    : length(expected), samples_(new float[static_cast<size_t>(kFrames) * kMixFormat.channels]) {}

float *StreamRing::free(int64_t *frames) {
    const int64_t written = written_.load(std::memory_order_relaxed);
    const int64_t room = kFrames - (written - read_.load(std::memory_order_acquire));
    const int64_t at = written % kFrames;
    *frames = std::min(room, kFrames - at);
    return samples_.get() + at * kMixFormat.channels;
}

const float *RingSource::Next(int max, int *frames) noexcept {
    StreamRing &ring = *ring_;
    // What the last call handed out has been read: its room is the writer's again.
    int64_t read = ring.read_.load(std::memory_order_relaxed) + handed_;
    ring.read_.store(read, std::memory_order_release);
    handed_ = 0;
    // The end is read before what was written: the writer commits its last frames before it ends.
    const bool ended = ring.ended();
    const int64_t ready = ring.written_.load(std::memory_order_acquire) - read;
    const int64_t at = read % StreamRing::kFrames;
    const int64_t n = std::min<int64_t>({ready, StreamRing::kFrames - at, max});
    if (n <= 0) {
        *frames = 0;
        exhausted_ = ended;
        return nullptr;
    }
    handed_ = n;
    *frames = static_cast<int>(n);
    return ring.samples_.get() + at * kMixFormat.channels;
}

}  // namespace media::gst

// A sound too long for the store, streamed: a ring of frames in the mixer's
// format that a decoder writes ahead on the feeder's thread
// (stream_feeder.h) and the channel's voice reads behind. It holds a
// quarter of a second; the feeder tops it up far more often than that.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "voice_source.h"

namespace media::gst {

class StreamRing {
public:
    static constexpr int64_t kFrames = 12000;  // 250 ms at the mixer's rate

    // For a sound expected to hold `length` frames (-1: unknown). Throws std::bad_alloc.
    explicit StreamRing(int64_t expected);
    StreamRing(const StreamRing &) = delete;
    StreamRing &operator=(const StreamRing &) = delete;

    const int64_t length;

    // The writer's: where the next frames go and how many fit there in one
    // piece (0: full), that `frames` more are there, and that no more will come.
    float *free(int64_t *frames);
    void Commit(int64_t frames) { written_.fetch_add(frames, std::memory_order_release); }
    void End() { ended_.store(true, std::memory_order_release); }
    int64_t written() const { return written_.load(std::memory_order_acquire); }
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // The voice is gone or going: no more is wanted.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

private:
    friend class RingSource;

    const std::unique_ptr<float[]> samples_;
    std::atomic<int64_t> written_{0};  // frames ever written; the writer's to move
    std::atomic<int64_t> read_{0};     // frames ever read; the reader's to move
    std::atomic<bool> ended_{false};
    std::atomic<bool> abandoned_{false};
};

// A channel's voice reading a ring from its first frame.
class RingSource final : public VoiceSource {
public:
    explicit RingSource(std::shared_ptr<StreamRing> ring) : ring_(std::move(ring)) {}
    ~RingSource() override { Abandon(); }

    const float *Next(int max, int *frames) noexcept override;
    bool Exhausted() const noexcept override { return exhausted_; }
    int64_t Length() const noexcept override { return ring_->length; }
    void Abandon() noexcept override { ring_->abandoned_.store(true, std::memory_order_release); }

private:
    const std::shared_ptr<StreamRing> ring_;
    // The mixer thread's own.
    int64_t handed_ = 0;  // frames handed out by the last call, still being read
    bool exhausted_ = false;
};

}  // namespace media::gst

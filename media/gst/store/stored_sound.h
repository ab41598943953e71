// One decoded sound in memory, in the mixer's format, shared by every
// channel that plays it. One decoder writes it front to back while the
// mixer reads what is ready: frames below ready() never change again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gst_file.h"
#include "voice_source.h"

namespace media::gst {

class StoredSound {
public:
    // Room for `capacity` frames, taken now (throws std::bad_alloc), for a
    // sound expected to hold `expected`.
    StoredSound(FileIdentity identity, int64_t expected, int64_t capacity);
    StoredSound(const StoredSound &) = delete;
    StoredSound &operator=(const StoredSound &) = delete;

    const FileIdentity identity;
    int64_t capacity() const { return capacity_; }
    int64_t expected() const { return expected_; }
    // What it holds: the room taken while it decodes, what was decoded once done.
    size_t bytes() const;
    const float *samples() const { return samples_.get(); }
    // Frames decoded so far.
    int64_t ready() const { return ready_.load(std::memory_order_acquire); }
    // No frame will be added: decoded whole, or stopped short.
    bool done() const { return state_.load(std::memory_order_acquire) != kDecoding; }
    // Decoded whole: fit to be kept for later starts.
    bool whole() const { return state_.load(std::memory_order_acquire) == kWhole; }
    // Its decode should stop: nobody is left to hear it.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    // The decoder's: where the next frames go, how many fit, and that `frames` more are there.
    float *free() { return samples_.get() + ready_.load(std::memory_order_relaxed) * 2; }
    int64_t room() const { return capacity_ - ready_.load(std::memory_order_relaxed); }
    void Commit(int64_t frames) { ready_.fetch_add(frames, std::memory_order_release); }
    void Finish(bool whole) { state_.store(whole ? kWhole : kShort, std::memory_order_release); }

    // Channels that play it; the last one gone while it is still decoding abandons it.
    void Listen() { listeners_.fetch_add(1, std::memory_order_acq_rel); }
    void Leave();
    // Its decode stops at the next block (the library ends).
    void Abandon() { abandoned_.store(true, std::memory_order_release); }
    int listeners() const { return listeners_.load(std::memory_order_acquire); }

private:
    enum State { kDecoding, kWhole, kShort };
    const int64_t expected_;
    const int64_t capacity_;
    const std::unique_ptr<float[]> samples_;
    std::atomic<int64_t> ready_{0};
    std::atomic<int> state_{kDecoding};
    std::atomic<int> listeners_{0};
    std::atomic<bool> abandoned_{false};
};

// A channel's voice reading a stored sound from its first frame.
class StoredSource final : public VoiceSource {
public:
    explicit StoredSource(std::shared_ptr<StoredSound> sound);
    ~StoredSource() override { Abandon(); }

    const float *Next(int max, int *frames) noexcept override;
    bool Exhausted() const noexcept override { return exhausted_; }
    int64_t Length() const noexcept override;
    void Abandon() noexcept override;

private:
    const std::shared_ptr<StoredSound> sound_;
    std::atomic<bool> left_{false};
    // The mixer thread's own.
    int64_t at_ = 0;
    bool exhausted_ = false;
};

}  // namespace media::gst

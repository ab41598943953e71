// The library's one mixer: every playing channel's sound, summed into the
// one output stream. The stream's thread calls Mix once a period; callers
// add and remove voices and change their levels without ever waiting on
// the stream. A voice with no sound ready gives silence for that period,
// never a stall of the others.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace media::gst {

// What the stream plays: interleaved 32-bit float at `rate`.
struct Format {
    int rate = 0;
    int channels = 2;
    bool operator==(const Format &other) const { return rate == other.rate && channels == other.channels; }
};

// How long a level change ramps, and a stopped sound fades out.
constexpr std::chrono::milliseconds kRamp{5};

class Mixer;

// One channel's sound: pulled from its pipeline's appsink, which delivers
// the mixer's format.
class Voice {
public:
    // Holds a reference to `appsink`; starts at `gain` (linear) from its
    // first sample. `sourceEnded` is set once the end of the sound reached
    // the appsink (whose own end flag may still be the last file's).
    Voice(GstElement *appsink, std::shared_ptr<const std::atomic<bool>> sourceEnded, double gain);
    ~Voice();
    Voice(const Voice &) = delete;
    Voice &operator=(const Voice &) = delete;

    // Mixed from the next period on; until then it is in the mixer but silent.
    void Start() { playing_.store(true, std::memory_order_release); }
    // Before its first sample, applies from it; later, ramps over kRamp.
    void SetGain(double gain);
    // Fades out over kRamp, then gives nothing more.
    void Fade();
    // The fade (or the whole sound) has been handed to the stream.
    bool faded() const { return faded_.load(std::memory_order_acquire); }
    // It gives the mixer nothing more: faded, ended or lost.
    bool quiet() const { return faded() || lost() || end_.load(std::memory_order_acquire) >= 0; }
    // Its stream went away: it will never be heard again.
    bool lost() const { return lost_.load(std::memory_order_acquire); }

    // Unique in the process.
    uint64_t id() const { return id_; }
    // Frames of this sound heard once the stream has played `heard` frames.
    int64_t HeardFrames(int64_t heard) const;
    // Its last sample has been handed over and heard.
    bool Finished(int64_t heard) const;

private:
    friend class Mixer;
    // Mixer thread only: adds up to `frames` of its sound, at its level, to
    // `scratch` from its start; returns the frames it took.
    int Take(float *scratch, int frames, int channels, int64_t at, int rampFrames);
    bool Pull();
    void Drop();

    GstElement *sink_;
    const std::shared_ptr<const std::atomic<bool>> sourceEnded_;
    const uint64_t id_;
    std::atomic<float> target_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> fading_{false};
    std::atomic<bool> faded_{false};
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> first_{-1};  // stream frame of its first sample
    std::atomic<int64_t> taken_{0};
    std::atomic<int64_t> end_{-1};    // stream frame after its last sample, once it ran out

    // The mixer thread's own.
    bool started_ = false;
    float gain_ = 0.0f, rampTo_ = 0.0f, step_ = 0.0f;
    int rampLeft_ = 0;
    GstSample *sample_ = nullptr;
    GstBuffer *buffer_ = nullptr;
    GstMapInfo map_{};
    const float *samples_ = nullptr;  // the mapped buffer's, or a copy where it is not aligned
    std::vector<float> aligned_;
    size_t offset_ = 0;  // frames of the mapped buffer already taken
    size_t frames_ = 0;
};

// Told what the mixer took from each voice (tests listen here).
class MixerTap {
public:
    virtual ~MixerTap() = default;
    virtual void Added(const Voice &voice, Format format) = 0;
    // `samples`: the voice's own sound, at its level, as handed to the stream.
    virtual void Took(const Voice &voice, const float *samples, int frames) = 0;
    virtual void Removed(const Voice &voice) = 0;
};

class Mixer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Mixer(std::shared_ptr<MixerTap> tap = nullptr) : tap_(std::move(tap)) {}
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // A new stream opens with `format`: counts start again from zero.
    void Begin(Format format);
    // The stream went away: every voice is lost, and so is any added until Begin.
    void Lose();

    // Taken from once it is started. Waits at most for one period's mixing.
    void Add(const std::shared_ptr<Voice> &voice);
    // Never taken from again once this returns.
    void Remove(const std::shared_ptr<Voice> &voice);

    // Stream thread: the next `frames` frames of the mix, summed and clamped.
    void Mix(float *out, int frames);
    // Stream thread: the stream has played `frames` of what it was given, as of `at`.
    void Played(int64_t frames, Clock::time_point at);

    // Stream thread: nothing has played or been audible for `frames`.
    bool Resting(int64_t frames) const;
    // A stream that rests (corked, say) is woken by Wake: set by the stream.
    void SetWaker(std::function<void()> waker);
    // A voice starts: the stream plays again if it rested.
    void Wake();

    // Frames heard by now: the last report, moved on by the time since, never past what was mixed.
    int64_t Heard() const;
    int64_t written() const { return written_.load(std::memory_order_acquire); }
    // Stream frame after the last sound above silence that was mixed.
    int64_t audibleEnd() const { return audibleEnd_.load(std::memory_order_acquire); }
    Format format() const;

private:
    mutable std::mutex lock_;  // the voice list: held by Mix, and briefly by Add and Remove
    std::vector<std::shared_ptr<Voice>> voices_;
    std::vector<float> scratch_;
    std::shared_ptr<MixerTap> tap_;
    bool dead_ = true;
    std::atomic<int> rate_{0};
    std::atomic<int> channels_{2};

    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> audibleEnd_{0};
    std::atomic<int64_t> busyEnd_{0};  // stream frame after the last period a voice was playing in
    std::mutex wakerLock_;
    std::function<void()> waker_;
    // The stream's last report, read without a lock.
    std::atomic<uint64_t> reportSeq_{0};
    std::atomic<int64_t> played_{0};
    std::atomic<int64_t> playedAt_{0};  // steady clock, ns
    mutable std::atomic<int64_t> heardMax_{0};
};

}  // namespace media::gst

// The library's one mixer: every playing channel's sound, summed into the
// one output stream. The stream's thread calls Mix once a period; callers
// start, stop and release voices and change their levels without ever
// waiting on the stream. A voice with no sound ready gives silence for that
// period, never a stall of the others. Nothing here knows where a sound
// comes from (VoiceSource) or where the mix goes (the stream).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ranked_mutex.h"
#include "voice_source.h"

namespace media::gst {

// What the stream plays: interleaved 32-bit float at `rate`.
struct Format {
    int rate = 0;
    int channels = 2;
    bool operator==(const Format &other) const { return rate == other.rate && channels == other.channels; }
};

// The one format every stream is opened in and every sound is decoded to,
// whatever the device runs at (the server converts): a stored sound stays
// valid when the stream is opened again.
inline constexpr Format kMixFormat{48000, 2};

// How long a level change ramps, and how long a stopped sound fades out:
// long enough that neither clicks, short enough that a stop is heard as
// soon as a game's mixer's abrupt one.
constexpr std::chrono::milliseconds kRamp{5};
constexpr std::chrono::microseconds kFade{2000};

class Mixer;

// One channel's sound in the mix.
//
// Positions, in frames, count from the moment the voice is committed to
// the output (Mixer::Start): `lead` is the frames from the ear up to and
// including the voice's first frame then, so the position is above zero
// from the commit on; it then runs on with each frame of the voice the
// output plays. The stop position is the sound's length plus that lead:
// the position reaches it exactly when the last frame has been heard.
class Voice {
public:
    // Starts at `gain` (linear) from its first sample.
    Voice(std::unique_ptr<VoiceSource> source, double gain);
    Voice(const Voice &) = delete;
    Voice &operator=(const Voice &) = delete;

    // Before its first sample is mixed, applies from it; later, ramps over kRamp.
    void SetGain(double gain);
    // Fades out over kFade, then gives nothing more.
    void Fade();
    // Fade was called: the channel reads stopped from then on, whatever is
    // still being heard of its fade.
    bool stopped() const { return fading_.load(std::memory_order_acquire); }
    // The fade (or the whole sound) has been handed to the stream.
    bool faded() const { return faded_.load(std::memory_order_acquire); }
    // It gives the mixer nothing more: faded, ended or lost.
    bool quiet() const { return faded() || lost() || end_.load(std::memory_order_acquire) >= 0; }
    // Its stream went away: it will never be heard again.
    bool lost() const { return lost_.load(std::memory_order_acquire); }
    // Mixer::Start took it.
    bool committed() const { return first_.load(std::memory_order_acquire) >= 0; }

    // Unique in the process.
    uint64_t id() const { return id_; }
    VoiceSource &source() { return *source_; }

    struct Positions {
        int64_t current = 0;
        int64_t stop = 0;
    };
    // Where it stands once the stream has played `heard` frames; `length`
    // stands in for the sound's while neither it nor the source knows it (-1).
    Positions PositionsAt(int64_t heard, int64_t length = -1) const;
    // Its last sample has been handed over and heard.
    bool Finished(int64_t heard) const;

private:
    friend class Mixer;
    // Mixer thread only: writes up to `frames` of its sound, at its level,
    // to `scratch` from its start; returns the frames it took.
    int Take(float *scratch, int frames, int channels, int64_t at, int rampFrames, int fadeFrames) noexcept;

    const std::unique_ptr<VoiceSource> source_;
    const uint64_t id_;
    std::atomic<float> target_;
    std::atomic<bool> fading_{false};
    std::atomic<bool> faded_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> released_{false};  // its graph let go: the mixer drops it once quiet
    std::atomic<bool> mixed_{false};     // its first sample was mixed
    std::atomic<int64_t> first_{-1};     // stream frame its first frame was committed to
    std::atomic<int64_t> lead_{0};       // see Positions above
    std::atomic<int64_t> end_{-1};       // stream frame after its last, once its source ran out

    // The mixer thread's own.
    bool started_ = false;  // its first sample was mixed
    float gain_ = 0.0f, rampTo_ = 0.0f, step_ = 0.0f;
    int rampLeft_ = 0;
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
    // Voices in the mix at once: eight channels, and the sounds stopped in
    // the last periods still fading (a voice stopped before its first sample
    // was mixed leaves at once), with room to spare. Fixed, so the
    // stream's thread never allocates.
    static constexpr int kMaxVoices = 64;

    // `lost` is told each time Lose is called, on the caller's thread (a
    // stream's, under its own locks): it takes nothing but a lock of its own.
    explicit Mixer(std::shared_ptr<MixerTap> tap = nullptr, std::function<void()> lost = nullptr)
        : tap_(std::move(tap)), onLost_(std::move(lost)) {}
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // A new stream opens with `format`: counts start again from zero.
    void Begin(Format format);
    // The stream went away: every voice is lost, and so is any started until
    // Begin; then `lost` is told.
    void Lose();

    // Commits `voice` to the output: its first frame goes into the block
    // the stream writes next, with no round trip to the stream. False when
    // the mix is full.
    bool Start(const std::shared_ptr<Voice> &voice);
    // Its graph is done with it: dropped once it is quiet (a fade is mixed
    // whole first), by a caller's thread, never the stream's.
    void Release(const std::shared_ptr<Voice> &voice);
    // Never taken from again once this returns.
    void Remove(const std::shared_ptr<Voice> &voice);

    // Stream thread: the next `frames` frames of the mix, summed and clamped once.
    void Mix(float *out, int frames) noexcept;
    // Stream thread: the stream has played `frames` of what it was given, as
    // of `at`; `moving` false while it is held (corked): nothing more is heard
    // until the next report.
    void Played(int64_t frames, Clock::time_point at, bool moving = true) noexcept;

    // A voice's first sample has been mixed but not yet heard.
    bool AwaitsEar() const { return Heard() <= lastFirst_.load(std::memory_order_acquire); }
    // Stream thread: nothing has played or been audible for `frames`.
    bool Resting(int64_t frames) const;
    // A stream that rests (corked, say) is woken by Wake: set by the stream.
    void SetWaker(std::function<void()> waker);
    // A voice starts: the stream plays again if it rested.
    void Wake();

    // Frames heard by now: the last report, moved on by the time since
    // while the stream moves, never past what was mixed.
    int64_t Heard() const;
    int64_t written() const { return written_.load(std::memory_order_acquire); }
    // Stream frame after the last sound above silence that was mixed.
    int64_t audibleEnd() const { return audibleEnd_.load(std::memory_order_acquire); }
    Format format() const;

private:
    using Slots = std::array<std::shared_ptr<Voice>, kMaxVoices>;
    // Caller's thread, lock held: moves out the voices to be let go, to be
    // freed once the lock is released.
    void Collect(Slots &gone);

    // Lock order: wakerLock_ before the stream's own lock (the waker uncorks
    // it), and never held with lock_; lock_ last of all, taken under the
    // stream's lock by Mix. lock_ guards the voice slots: held by Mix for
    // one period's mixing, and briefly by the callers' Start, Release and Remove.
    mutable RankedMutex<LockRank::kMixer> lock_;
    Slots voices_;
    int count_ = 0;
    Slots retired_;  // quiet and released, moved here by Mix for a caller to free
    int retiredCount_ = 0;
    static constexpr int kChunk = 1024;  // frames mixed at a time
    std::array<float, kChunk * 2> scratch_{};
    std::shared_ptr<MixerTap> tap_;
    const std::function<void()> onLost_;  // called with no lock of the mixer held
    bool dead_ = true;
    std::atomic<int> rate_{0};
    std::atomic<int> channels_{2};

    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> audibleEnd_{0};
    std::atomic<int64_t> busyEnd_{0};     // stream frame after the last period a voice was playing in
    std::atomic<int64_t> lastFirst_{-1};  // stream frame of the last first sample mixed
    RankedMutex<LockRank::kWaker> wakerLock_;
    std::function<void()> waker_;
    // The stream's last report, read without a lock.
    std::atomic<uint64_t> reportSeq_{0};
    std::atomic<int64_t> played_{0};
    std::atomic<int64_t> playedAt_{0};  // steady clock, ns
    std::atomic<bool> moving_{true};
    mutable std::atomic<int64_t> heardMax_{0};
};

}  // namespace media::gst

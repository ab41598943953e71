/*
 * Sums the voices into one float stream and keeps the frame counts that tell callers what has been
 * heard. Start stamps a voice with the count written so far; Mix then pulls its samples through
 * Take, adds them up and advances that count, while Played and Heard turn the stream's reports
 * into a current position. The slots are guarded by lock_; levels, flags and counts cross threads
 * as atomics. Begin has to come before Start, or the voice is marked lost.
 */
#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace media::gst {

namespace {

// Below this a sample is silence for the drain at close (about -100 dBFS).
constexpr float kAudible = 1e-5f;

int64_t Nanoseconds(Mixer::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

uint64_t NextId() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

Voice::Voice(std::unique_ptr<VoiceSource> source, double gain)
    : source_(std::move(source)), id_(NextId()), target_(static_cast<float>(gain)) {}

// Stores the target only; the next Take sees that it differs from rampTo_ and sets up the ramp.
void Voice::SetGain(double gain) { target_.store(static_cast<float>(gain), std::memory_order_release); }

// Nothing clears this flag, so from here on Take aims for zero and a later SetGain has no effect.
void Voice::Fade() { fading_.store(true, std::memory_order_release); }

// With lead 481, first 1000 and end 1300, heard 1100 gives 581 of 781, and from heard 1300 on both
// are 781.
Voice::Positions Voice::PositionsAt(int64_t heard, int64_t length) const {
    const int64_t first = first_.load(std::memory_order_acquire);
    if (first < 0) return {0, std::max<int64_t>(source_->Length(), 0)};
    const int64_t lead = lead_.load(std::memory_order_acquire);
    const int64_t end = end_.load(std::memory_order_acquire);
    const int64_t played = std::max<int64_t>(heard - first, 0);
    if (end >= 0) {
        // Measured in stream frames, so periods of silence from a late source count too.
        const int64_t span = end - first;
        return {lead + std::min(played, span), lead + span};
    }
    // Until the end is known, stop stays at least one frame ahead of current, so the voice cannot
    // look finished early: lead 481 and 100 played with no length give 581 of 582.
    const int64_t known = source_->Length() >= 0 ? source_->Length() : length;
    return {lead + played, lead + std::max(known, played + 1)};
}

// A completed fade leaves end_ at -1, so this stays false for it; faded() tells of that case.
bool Voice::Finished(int64_t heard) const {
    const int64_t end = end_.load(std::memory_order_acquire);
    return end >= 0 && heard >= end;
}

// Pulls blocks from the source until `frames` are filled, the source has nothing, or the fade is
// complete. `at` is the stream frame of scratch's first frame, from which end_ is worked out.
int Voice::Take(float *scratch, int frames, int channels, int64_t at, int rampFrames, int fadeFrames) noexcept {
    if (faded_.load(std::memory_order_relaxed) || end_.load(std::memory_order_relaxed) >= 0) return 0;
    const bool fading = fading_.load(std::memory_order_acquire);
    const float target = fading ? 0.0f : target_.load(std::memory_order_acquire);
    if (!started_) {
        if (fading) {  // stopped before a sample was mixed
            faded_.store(true, std::memory_order_release);
            return 0;
        }
        // The first sample gets its level at once, with no ramp up from zero. This repeats on each
        // call until the source delivers.
        gain_ = rampTo_ = target;
    } else if (target != rampTo_) {
        // A ramp starts from the present gain, even halfway through another, so the level never
        // jumps. From 1.0 to 0.5 over 240 frames the step is about -0.0021. At least one frame
        // keeps the division valid.
        rampTo_ = target;
        rampLeft_ = std::max(fading ? fadeFrames : rampFrames, 1);
        step_ = (target - gain_) / static_cast<float>(rampLeft_);
    }
    int done = 0;
    while (done < frames) {
        int n = 0;
        const float *in = source_->Next(frames - done, &n);
        if (!in || n <= 0) {
            // Late, or at its end: the rest of this period is silence.
            if (source_->Exhausted()) end_.store(at + done, std::memory_order_release);
            break;
        }
        // The atomic twin of started_, for Collect, which may run on another thread.
        if (!started_) mixed_.store(true, std::memory_order_release);
        started_ = true;
        float *out = scratch + static_cast<size_t>(done) * static_cast<size_t>(channels);
        int f = 0;
        for (; f < n && rampLeft_ > 0; ++f) {
            // The last step takes the target itself, so rounding in the added steps cannot leave a
            // fade just above zero.
            gain_ = --rampLeft_ == 0 ? rampTo_ : gain_ + step_;
            for (int c = 0; c < channels; ++c) out[f * channels + c] = in[f * channels + c] * gain_;
        }
        // Past the ramp the gain holds: one flat loop the compiler vectorises.
        const float gain = gain_;
        // When the ramp outlasts the block, f equals n and the flat loop has nothing to do.
        const size_t from = static_cast<size_t>(f) * static_cast<size_t>(channels);
        const size_t to = static_cast<size_t>(n) * static_cast<size_t>(channels);
        for (size_t i = from; i < to; ++i) out[i] = in[i] * gain;
        done += n;
        if (fading && rampLeft_ == 0) {
            faded_.store(true, std::memory_order_release);
            break;
        }
    }
    return done;
}

Mixer::~Mixer() {
    // Declared outside the locked block, so the voices are freed after lock_ is released.
    Slots gone;
    {
        std::lock_guard lock(lock_);
        for (int i = 0; i < count_; ++i) gone[static_cast<size_t>(i)] = std::move(voices_[static_cast<size_t>(i)]);
        count_ = 0;
        Collect(gone);
    }
}

Format Mixer::format() const { return {rate_.load(std::memory_order_acquire), channels_.load(std::memory_order_acquire)}; }

void Mixer::Begin(Format format) {
    std::lock_guard lock(lock_);
    rate_.store(format.rate, std::memory_order_release);
    // scratch_ has room for two channels per frame, so more must not get through.
    channels_.store(std::clamp(format.channels, 1, 2), std::memory_order_release);
    written_.store(0);
    audibleEnd_.store(0);
    busyEnd_.store(0);
    // Heard() is at least 0, so -1 makes AwaitsEar false until a first sample is mixed.
    lastFirst_.store(-1);
    Played(0, Clock::now());
    // Heard never returns less than this, so the old stream's highest count would otherwise show
    // through in the new one.
    heardMax_.store(0);
    dead_ = false;
}

void Mixer::Lose() {
    {
        std::lock_guard lock(lock_);
        dead_ = true;
        // The voices keep their slots; Mix skips them, and they count as quiet, so Collect takes
        // them once released.
        for (int i = 0; i < count_; ++i) voices_[static_cast<size_t>(i)]->lost_.store(true, std::memory_order_release);
    }
    if (onLost_) onLost_();
}

void Mixer::Collect(Slots &gone) {
    // What Mix retired (and told of), and what is still in the mix but quiet and released.
    int n = 0;
    while (n < kMaxVoices && gone[static_cast<size_t>(n)]) ++n;
    // `gone` may already hold the destructor's voices, so filling starts at the first empty slot.
    for (int i = 0; i < retiredCount_ && n < kMaxVoices; ++i) gone[static_cast<size_t>(n++)] = std::move(retired_[static_cast<size_t>(i)]);
    retiredCount_ = 0;
    for (int i = 0; i < count_ && n < kMaxVoices;) {
        auto &voice = voices_[static_cast<size_t>(i)];
        // Stopped before a sample of it was mixed (Mix is not running now): never to be heard.
        const bool unheard = voice->fading_.load(std::memory_order_acquire) && !voice->mixed_.load(std::memory_order_acquire);
        if (voice->released_.load(std::memory_order_acquire) && (voice->quiet() || !voice->committed() || unheard)) {
            if (tap_) tap_->Removed(*voice);
            gone[static_cast<size_t>(n++)] = std::move(voice);
            // The last voice fills the gap and i stays put, so that one is checked as well.
            voice = std::move(voices_[static_cast<size_t>(--count_)]);
        } else {
            ++i;
        }
    }
}

bool Mixer::Start(const std::shared_ptr<Voice> &voice) {
    Slots gone;
    bool started = false;
    {
        std::lock_guard lock(lock_);
        Collect(gone);
        // A second Start must not move the stamp, since positions are counted from it.
        if (voice->committed()) return true;
        if (count_ < kMaxVoices) {
            // A voice started on a dead stream still takes a slot and returns true; the caller
            // learns of it from lost().
            if (dead_) voice->lost_.store(true, std::memory_order_release);
            // With 9600 frames written and 7200 heard, the lead is 2401 and the first frame 9600.
            const int64_t next = written_.load(std::memory_order_acquire);
            // Heard() is never past what was written: the lead is at least one frame.
            voice->lead_.store(next - std::min(Heard(), next) + 1, std::memory_order_release);
            // Stored after lead_: PositionsAt reads first_ before lead_, so whoever sees the voice
            // committed also sees its lead.
            voice->first_.store(next, std::memory_order_release);
            voices_[static_cast<size_t>(count_++)] = voice;
            if (tap_) tap_->Added(*voice, format());
            started = true;
        }
    }
    // Only after lock_ is released: the waker takes the stream's lock, under which Mix takes
    // lock_, so the two could deadlock.
    if (started) Wake();
    return started;
}

void Mixer::Release(const std::shared_ptr<Voice> &voice) {
    // Set before locking, so a running Mix may retire the voice itself; Collect then finds it in
    // retired_.
    voice->released_.store(true, std::memory_order_release);
    Slots gone;
    std::lock_guard lock(lock_);
    Collect(gone);
}

// Cuts the voice without a fade. Taking lock_ waits out a Mix that is in its voice loop.
void Mixer::Remove(const std::shared_ptr<Voice> &voice) {
    std::shared_ptr<Voice> held;
    std::lock_guard lock(lock_);
    for (int i = 0; i < count_; ++i) {
        if (voices_[static_cast<size_t>(i)] != voice) continue;
        held = std::move(voices_[static_cast<size_t>(i)]);
        voices_[static_cast<size_t>(i)] = std::move(voices_[static_cast<size_t>(--count_)]);
        if (tap_) tap_->Removed(*held);
        return;
    }
}

void Mixer::Mix(float *out, int frames) noexcept {
    const int channels = channels_.load(std::memory_order_relaxed);
    const int rate = rate_.load(std::memory_order_relaxed);
    const size_t samples = static_cast<size_t>(std::max(frames, 0)) * static_cast<size_t>(channels);
    std::fill(out, out + samples, 0.0f);
    const int64_t at = written_.load(std::memory_order_relaxed);
    // At 48000 Hz the ramp is 240 frames and the fade 96.
    const int rampFrames = static_cast<int>(static_cast<int64_t>(rate) * kRamp.count() / 1000);
    const int fadeFrames = static_cast<int>(static_cast<int64_t>(rate) * kFade.count() / 1000000);
    bool busy = false;
    {
        std::lock_guard lock(lock_);
        for (int i = 0; i < count_; ++i) {
            Voice &voice = *voices_[static_cast<size_t>(i)];
            if (voice.lost_.load(std::memory_order_relaxed)) continue;
            // Read before Take, so the period in which a voice ends still counts as busy, as does
            // one where its source is late.
            busy = busy || !voice.quiet();
            const bool starts = !voice.started_;
            for (int done = 0; done < frames;) {
                // scratch_ limits a turn to kChunk frames: a period of 2500 is taken as 1024, 1024
                // and 452.
                const int want = std::min(kChunk, frames - done);
                const int took = voice.Take(scratch_.data(), want, channels, at + done, rampFrames, fadeFrames);
                float *to = out + static_cast<size_t>(done) * static_cast<size_t>(channels);
                const size_t n = static_cast<size_t>(took) * static_cast<size_t>(channels);
                for (size_t s = 0; s < n; ++s) to[s] += scratch_[s];
                if (tap_ && took > 0) tap_->Took(voice, scratch_.data(), took);
                // Late, ended or faded: without leaving here, a voice that gives 0 frames would
                // keep the loop going for ever.
                if (took < want) break;
                done += took;
            }
            // `at` is exact: a voice that gives nothing in its first chunk waits for the next
            // period, so a first sample falls on a period's first frame.
            if (starts && voice.started_) lastFirst_.store(at, std::memory_order_release);
        }
        // Quiet voices whose graphs let go leave the mix here, to be freed
        // by a caller: the stream's thread frees nothing.
        for (int i = 0; i < count_ && retiredCount_ < kMaxVoices;) {
            auto &voice = voices_[static_cast<size_t>(i)];
            // When retired_ is full the rest stay in the mix, silent, until a caller's Collect
            // makes room.
            if (voice->released_.load(std::memory_order_acquire) && voice->quiet()) {
                if (tap_) tap_->Removed(*voice);
                retired_[static_cast<size_t>(retiredCount_++)] = std::move(voice);
                voice = std::move(voices_[static_cast<size_t>(--count_)]);
            } else {
                ++i;
            }
        }
    }
    // Clamped once, after the sum; the last audible frame is remembered for the drain.
    size_t last = 0;
    for (size_t i = 0; i < samples; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
        if (std::fabs(out[i]) > kAudible) last = i + 1;
    }
    // Samples round up to whole frames: in stereo, last = 7 gives 4 frames. A silent period leaves
    // the mark where it was.
    if (last > 0) audibleEnd_.store(at + static_cast<int64_t>((last + channels - 1) / channels), std::memory_order_release);
    if (busy) busyEnd_.store(at + frames, std::memory_order_release);
    // Stored last, so a reader that sees the new count also sees this period's audibleEnd_ and
    // busyEnd_.
    written_.store(at + frames, std::memory_order_release);
}

// With busyEnd_ at 96000 and 144000 written, 48000 frames have rested.
bool Mixer::Resting(int64_t frames) const {
    const int64_t last = std::max(busyEnd_.load(std::memory_order_acquire), audibleEnd());
    return written() - last >= frames;
}

// Wake calls the waker under this same lock, so once this returns the old one is neither running
// nor called again. A waker must not call SetWaker or Wake itself.
void Mixer::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(wakerLock_);
    waker_ = std::move(waker);
}

void Mixer::Wake() {
    std::lock_guard lock(wakerLock_);
    if (waker_) waker_();
}

// The count is odd while the three values change, which makes Heard retry. This works for one
// writer at a time, so Begin must not overlap a stream's report.
void Mixer::Played(int64_t frames, Clock::time_point at, bool moving) noexcept {
    reportSeq_.fetch_add(1, std::memory_order_acq_rel);  // odd: a report is being written
    played_.store(frames, std::memory_order_release);
    playedAt_.store(Nanoseconds(at), std::memory_order_release);
    moving_.store(moving, std::memory_order_release);
    reportSeq_.fetch_add(1, std::memory_order_acq_rel);
    // A held stream's report is the truth: what was guessed ahead of it was not heard.
    if (!moving) heardMax_.store(std::min(frames, written()), std::memory_order_release);
}

int64_t Mixer::Heard() const {
    int64_t frames = 0, at = 0;
    bool moving = true;
    for (;;) {
        const uint64_t before = reportSeq_.load(std::memory_order_acquire);
        if (before & 1) continue;
        frames = played_.load(std::memory_order_acquire);
        at = playedAt_.load(std::memory_order_acquire);
        moving = moving_.load(std::memory_order_acquire);
        // An unchanged count proves that the three values belong to one report.
        if (reportSeq_.load(std::memory_order_acquire) == before) break;
    }
    // A report of 48000 frames made 10 ms ago at 48000 Hz gives 48480, if that much was written. A
    // report time still ahead counts as no time passed.
    const int64_t since = moving ? std::max<int64_t>(Nanoseconds(Clock::now()) - at, 0) : 0;
    const int64_t rate = rate_.load(std::memory_order_acquire);
    const int64_t heard = std::min(frames + since * rate / 1000000000, written());
    // Never back: a report may land a little behind the estimate before it.
    int64_t seen = heardMax_.load(std::memory_order_acquire);
    // A failed exchange reloads `seen`, so the loop ends once another caller has stored as much or
    // more.
    while (heard > seen && !heardMax_.compare_exchange_weak(seen, heard, std::memory_order_acq_rel)) {
    }
    // After a successful exchange `seen` still holds the older, lower value, hence the larger of
    // the two.
    return std::max(heard, seen);
}

}  // namespace media::gst

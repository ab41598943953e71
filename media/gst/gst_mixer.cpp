/*
 * Sums the sound of the voices into periods of float samples and estimates how much has been
 * heard. Mix, on the stream's thread, has each voice that is not lost write its share into a
 * scratch block through Take, which pulls samples from an appsink without waiting. Other threads
 * start, fade or change the gain of a voice through atomics, which Take reads at its next call.
 * Positions are stream frames counted from Begin: Mix advances written_, and Heard works from the
 * reports left by Played.
 */
#include "gst_mixer.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

Voice::Voice(GstElement *appsink, std::shared_ptr<const std::atomic<bool>> sourceEnded, double gain)
    : sink_(GST_ELEMENT(gst_object_ref(appsink))),
      sourceEnded_(std::move(sourceEnded)),
      id_(NextId()),
      target_(static_cast<float>(gain)) {}

Voice::~Voice() {
    Drop();
    gst_object_unref(sink_);
}

void Voice::SetGain(double gain) { target_.store(static_cast<float>(gain), std::memory_order_release); }

void Voice::Fade() { fading_.store(true, std::memory_order_release); }

int64_t Voice::HeardFrames(int64_t heard) const {
    const int64_t first = first_.load(std::memory_order_acquire);
    if (first < 0) return 0;
    // With the first sample at frame 480 and 720 frames heard, 240 are this voice's. The upper
    // bound stops the count at what was taken once the stream plays on past the end.
    return std::clamp<int64_t>(heard - first, 0, taken_.load(std::memory_order_acquire));
}

bool Voice::Finished(int64_t heard) const {
    const int64_t end = end_.load(std::memory_order_acquire);
    return end >= 0 && heard >= end;
}

// The sample owns the buffer, so the mapping is undone before the sample is released. Zeroing both
// counts makes the next Take pull afresh.
void Voice::Drop() {
    if (buffer_) gst_buffer_unmap(buffer_, &map_);
    if (sample_) gst_sample_unref(sample_);
    sample_ = nullptr;
    buffer_ = nullptr;
    offset_ = frames_ = 0;
}

// The next buffer, if one is ready now.
bool Voice::Pull() {
    Drop();
    // A zero timeout: the stream's thread must not wait for one voice's decoder.
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0);
    if (!sample) return false;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_buffer_map(buffer, &map_, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return true;  // nothing in it: try the next
    }
    sample_ = sample;
    buffer_ = buffer;
    samples_ = reinterpret_cast<const float *>(map_.data);
    // A buffer cut from a file at an odd offset (a damaged WAV) is not
    // aligned for floats: taken through a copy.
    if (reinterpret_cast<uintptr_t>(map_.data) % alignof(float) != 0) {
        // Rounded down to whole floats; the frame count in Take is rounded down as well and stays
        // within the copy.
        aligned_.resize(map_.size / sizeof(float));
        std::memcpy(aligned_.data(), map_.data, aligned_.size() * sizeof(float));
        samples_ = aligned_.data();
    }
    return true;
}

int Voice::Take(float *scratch, int frames, int channels, int64_t at, int rampFrames) {
    // Relaxed is enough, since only the mixer thread itself writes these two.
    if (faded_.load(std::memory_order_relaxed) || end_.load(std::memory_order_relaxed) >= 0) return 0;
    const bool fading = fading_.load(std::memory_order_acquire);
    if (!playing_.load(std::memory_order_acquire)) {
        if (fading) faded_.store(true, std::memory_order_release);
        return 0;
    }
    const float target = fading ? 0.0f : target_.load(std::memory_order_acquire);
    if (!started_) {
        if (fading) {  // stopped before a sample was heard
            faded_.store(true, std::memory_order_release);
            return 0;
        }
        // Repeated each period until a sample arrives, so a gain set before then applies without a
        // ramp.
        gain_ = rampTo_ = target;
    } else if (target != rampTo_) {
        rampTo_ = target;
        rampLeft_ = std::max(rampFrames, 1);
        // Starts from the gain reached so far, so a change in mid-ramp makes no jump. From 1.0 to
        // 0.4 over 240 frames the step is -0.0025.
        step_ = (target - gain_) / static_cast<float>(rampLeft_);
    }
    int done = 0;
    while (done < frames) {
        if (offset_ >= frames_) {
            // An empty sink means the end only if sourceEnded_ is set; otherwise the voice is
            // merely late and is asked again next period. Running out 100 frames into a period
            // that begins at 4800 sets the end to 4900.
            if (!Pull()) {
                // Late, or at its end: the rest of this period is silence.
                if (sourceEnded_->load(std::memory_order_acquire)) end_.store(at + done, std::memory_order_release);
                break;
            }
            if (!buffer_) continue;
            // An incomplete frame at the tail is dropped. A buffer shorter than one frame counts
            // as empty, and the loop pulls the next.
            frames_ = map_.size / (sizeof(float) * static_cast<size_t>(channels));
            offset_ = 0;
            continue;
        }
        if (!started_) {
            started_ = true;
            // Counts from the sample's real place: a voice that starts late is timed from here,
            // not from Start.
            first_.store(at + done, std::memory_order_release);
        }
        const float *in = samples_ + offset_ * static_cast<size_t>(channels);
        const int n = static_cast<int>(std::min<size_t>(frames_ - offset_, static_cast<size_t>(frames - done)));
        float *out = scratch + static_cast<size_t>(done) * static_cast<size_t>(channels);
        for (int f = 0; f < n; ++f) {
            // The last step assigns the target itself, so rounding errors cannot leave a fade just
            // above zero.
            if (rampLeft_ > 0) gain_ = --rampLeft_ == 0 ? rampTo_ : gain_ + step_;
            for (int c = 0; c < channels; ++c) out[f * channels + c] = in[f * channels + c] * gain_;
        }
        offset_ += static_cast<size_t>(n);
        done += n;
        // Frames of this chunk after the ramp were written at gain zero, so ending here cuts off
        // nothing audible.
        if (fading && rampLeft_ == 0) {
            Drop();
            faded_.store(true, std::memory_order_release);
            break;
        }
    }
    if (done > 0) taken_.fetch_add(done, std::memory_order_acq_rel);
    return done;
}

Format Mixer::format() const { return {rate_.load(std::memory_order_acquire), channels_.load(std::memory_order_acquire)}; }

// Resets the counts and lets new voices in. Voices lost with the former stream stay lost, as lost_
// is not cleared. heardMax_ has to restart too, or Heard would stay at the old stream's highest
// value.
void Mixer::Begin(Format format) {
    std::lock_guard lock(lock_);
    rate_.store(format.rate, std::memory_order_release);
    channels_.store(format.channels, std::memory_order_release);
    written_.store(0);
    audibleEnd_.store(0);
    busyEnd_.store(0);
    Played(0, Clock::now());
    heardMax_.store(0);
    dead_ = false;
}

void Mixer::Lose() {
    std::lock_guard lock(lock_);
    dead_ = true;
    for (auto &voice : voices_) voice->lost_.store(true, std::memory_order_release);
}

// Adding a voice twice has no effect beyond marking it lost when the stream is gone.
void Mixer::Add(const std::shared_ptr<Voice> &voice) {
    std::lock_guard lock(lock_);
    if (dead_) voice->lost_.store(true, std::memory_order_release);
    if (std::find(voices_.begin(), voices_.end(), voice) != voices_.end()) return;
    voices_.push_back(voice);
    if (tap_) tap_->Added(*voice, format());
}

void Mixer::Remove(const std::shared_ptr<Voice> &voice) {
    std::lock_guard lock(lock_);
    auto found = std::find(voices_.begin(), voices_.end(), voice);
    if (found == voices_.end()) return;
    voices_.erase(found);
    if (tap_) tap_->Removed(*voice);
}

void Mixer::Mix(float *out, int frames) {
    const int channels = channels_.load(std::memory_order_relaxed);
    const int rate = rate_.load(std::memory_order_relaxed);
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    std::fill(out, out + samples, 0.0f);
    const int64_t at = written_.load(std::memory_order_relaxed);
    const int rampFrames = static_cast<int>(static_cast<int64_t>(rate) * kRamp.count() / 1000);
    bool busy = false;
    {
        // Held while voices are taken from, which is why Remove can promise that a voice is not
        // touched after it returns.
        std::lock_guard lock(lock_);
        if (scratch_.size() < samples) scratch_.resize(samples);
        for (auto &voice : voices_) {
            if (voice->lost_.load(std::memory_order_relaxed)) continue;
            // Asked before Take, so the period in which a voice ends or fades out still counts as
            // busy.
            busy = busy || (voice->playing_.load(std::memory_order_relaxed) && !voice->quiet());
            const int took = voice->Take(scratch_.data(), frames, channels, at, rampFrames);
            const size_t n = static_cast<size_t>(took) * static_cast<size_t>(channels);
            for (size_t i = 0; i < n; ++i) out[i] += scratch_[i];
            if (tap_ && took > 0) tap_->Took(*voice, scratch_.data(), took);
        }
    }
    // Clamped once, after the sum; the last audible frame is remembered for the drain.
    size_t last = 0;
    for (size_t i = 0; i < samples; ++i) {
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
        if (std::fabs(out[i]) > kAudible) last = i + 1;
    }
    // Turns a sample count into frames, rounding up: in stereo, 5 samples reach into the third
    // frame.
    if (last > 0) audibleEnd_.store(at + static_cast<int64_t>((last + channels - 1) / channels), std::memory_order_release);
    if (busy) busyEnd_.store(at + frames, std::memory_order_release);
    // Stored last, so a reader that sees the new count also sees the two ends belonging to it.
    written_.store(at + frames, std::memory_order_release);
}

bool Mixer::Resting(int64_t frames) const {
    // Counts from the later of the two ends: with 48000 written, busy until 24000 and audible
    // until 23000, it has rested for 24000 frames.
    const int64_t last = std::max(busyEnd_.load(std::memory_order_acquire), audibleEnd());
    return written() - last >= frames;
}

void Mixer::SetWaker(std::function<void()> waker) {
    std::lock_guard lock(wakerLock_);
    waker_ = std::move(waker);
}

void Mixer::Wake() {
    std::lock_guard lock(wakerLock_);
    // Called with the lock held, so a waker replaced through SetWaker is no longer running when
    // that returns. The waker must not call SetWaker or Wake itself, which would deadlock.
    if (waker_) waker_();
}

// The sequence number ties the count and its time together without a lock. This works for one
// writer at a time; two at once could make the number even in mid-write.
void Mixer::Played(int64_t frames, Clock::time_point at) {
    reportSeq_.fetch_add(1, std::memory_order_acq_rel);  // odd: a report is being written
    played_.store(frames, std::memory_order_release);
    playedAt_.store(Nanoseconds(at), std::memory_order_release);
    reportSeq_.fetch_add(1, std::memory_order_acq_rel);
}

int64_t Mixer::Heard() const {
    int64_t frames = 0, at = 0;
    for (;;) {
        const uint64_t before = reportSeq_.load(std::memory_order_acquire);
        // Odd means a report is half written, and a number that changed during the reads means the
        // pair may be mixed; both cases read again.
        if (before & 1) continue;
        frames = played_.load(std::memory_order_acquire);
        at = playedAt_.load(std::memory_order_acquire);
        if (reportSeq_.load(std::memory_order_acquire) == before) break;
    }
    const int64_t since = std::max<int64_t>(Nanoseconds(Clock::now()) - at, 0);
    const int64_t rate = rate_.load(std::memory_order_acquire);
    // A report of 9600 frames made 10 ms ago at 48000 Hz gives 10080, or less if less was mixed.
    int64_t heard = std::min(frames + since * rate / 1000000000, written());
    // Never back: a report may land a little behind the estimate before it.
    int64_t seen = heardMax_.load(std::memory_order_acquire);
    // A failed exchange reloads `seen`, so the loop ends once this value is stored or another
    // thread has stored one at least as high.
    while (heard > seen && !heardMax_.compare_exchange_weak(seen, heard, std::memory_order_acq_rel)) {
    }
    return std::max(heard, seen);
}

}  // namespace media::gst

// The mixer's tests' sounds and stream: a sound of known frames, each sample
// a function of its frame and channel, handed over up to the mixer's ask and
// late (no frame ready, not exhausted) at the Next calls named; a voice over
// one committed, periods mixed, and the ear held where a test puts it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "mixer.h"
#include "voice_source.h"

namespace media::gst::test {

class SyntheticSource : public VoiceSource {
public:
    using Sample = std::function<float(int64_t frame, int channel)>;

    SyntheticSource(int64_t frames, Sample sample, int channels = 2, std::set<int> lateCalls = {}, bool knownLength = true)
        : frames_(frames), sample_(std::move(sample)), channels_(channels), late_(std::move(lateCalls)),
          knownLength_(knownLength) {}

    const float *Next(int max, int *frames) noexcept override {
        const int call = calls_++;
        *frames = 0;
        if (late_.count(call) || pos_ >= frames_) return nullptr;
        const int n = static_cast<int>(std::min<int64_t>(max, frames_ - pos_));
        buffer_.resize(static_cast<size_t>(n) * static_cast<size_t>(channels_));
        for (int f = 0; f < n; ++f)
            for (int c = 0; c < channels_; ++c) buffer_[static_cast<size_t>(f * channels_ + c)] = sample_(pos_ + f, c);
        pos_ += n;
        *frames = n;
        return buffer_.data();
    }
    bool Exhausted() const noexcept override { return pos_ >= frames_; }
    int64_t Length() const noexcept override { return knownLength_ ? frames_ : -1; }

    int64_t delivered() const { return pos_; }
    int calls() const { return calls_; }

private:
    const int64_t frames_;
    const Sample sample_;
    const int channels_;
    const std::set<int> late_;
    const bool knownLength_;
    int64_t pos_ = 0;
    int calls_ = 0;
    std::vector<float> buffer_;
};

// The same value on every frame, `right` on the second channel.
inline SyntheticSource::Sample Constant(float left, float right) {
    return [left, right](int64_t, int channel) { return channel == 0 ? left : right; };
}

// A sine of `amplitude`, `period` frames a cycle; the right channel inverted and halved.
inline SyntheticSource::Sample Sine(float amplitude, double period = 97.0) {
    return [amplitude, period](int64_t frame, int channel) {
        const float s = amplitude * static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(frame) / period));
        return channel == 0 ? s : -0.5f * s;
    };
}

// Mixes `frames` frames in periods of `period`, as a stream would, calling
// `each` after every period; returns what was mixed, interleaved.
inline std::vector<float> MixPeriods(Mixer &mixer, int64_t frames, int period, const std::function<void()> &each = {}) {
    const int channels = mixer.format().channels;
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int64_t>(period, frames - done));
        mixer.Mix(out.data() + done * channels, n);
        done += n;
        if (each) each();
    }
    return out;
}

// A voice over a synthetic sound, committed to `mixer`.
inline std::shared_ptr<Voice> StartVoice(Mixer &mixer, int64_t frames, SyntheticSource::Sample sample, double gain = 1.0,
                                         std::set<int> lateCalls = {}) {
    auto voice = std::make_shared<Voice>(
        std::make_unique<SyntheticSource>(frames, std::move(sample), mixer.format().channels, std::move(lateCalls)), gain);
    mixer.Start(voice);
    return voice;
}

// The ear held at `frames`, as a corked stream reports it: Heard() stays there.
inline void HoldAt(Mixer &mixer, int64_t frames) { mixer.Played(frames, Mixer::Clock::now(), false); }

}  // namespace media::gst::test

// The mixer alone, with synthetic sounds: what it writes is the clamped sum
// of its voices at their levels, from their first sample to the end of a fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "mixer.h"
#include "synthetic_source.h"

namespace media::gst::test {
namespace {

constexpr int kChannels = kMixFormat.channels;
// kRamp at the mix rate: 5 ms at 48 kHz.
constexpr int kRampFrames = kMixFormat.rate * static_cast<int>(kRamp.count()) / 1000;
// The expected curves below are worked out from this length and the fade's, so a changed rate or
// ramp stops the build here.
static_assert(kRampFrames == 240);
// kFade at the mix rate: 2 ms.
constexpr int kFadeFrames = static_cast<int>(kMixFormat.rate * kFade.count() / 1000000);
static_assert(kFadeFrames == 96);

// One voice of a case: its sound, its level, and the period it starts at.
struct Part {
    int64_t frames;
    SyntheticSource::Sample sample;
    double gain;
    // Counted in periods of the case, not in frames: the 700-frame part of the staggered case
    // starts at 1 * 256 = 256 and ends before frame 956, inside the period that covers 768 to
    // 1023.
    int startPeriod;
};

struct SumCase {
    const char *name;
    int period;
    std::vector<Part> parts;
};

// Each case is mixed whole into one buffer, then every sample is worked out again from the parts
// alone. The cases of opposite sign tell one clamp after the sum from a clamp per voice: 1.5 and
// -0.8 must give 0.7, where clamping 1.5 first would give 0.2.
TEST(Mixer, WritesTheSumOfItsVoicesClampedOnceAfterTheSum) {
    const std::vector<SumCase> cases = {
        {"one sine", 256, {{4000, Sine(0.5f), 1.0, 0}}},
        {"three staggered, one ending inside a period",
         256,
         {{4000, Sine(0.3f), 1.0, 0}, {700, Constant(0.2f, -0.1f), 0.5, 1}, {3000, Sine(0.25f, 31.0), 1.0, 2}}},
        {"periods longer than the mixer's chunk", 3000, {{9000, Sine(0.3f), 0.7, 0}, {5000, Sine(0.4f, 53.0), 1.0, 1}}},
        {"a loud voice under a quieter one of the other sign: no clip",
         256,
         {{3000, Constant(1.5f, -1.5f), 1.0, 0}, {3000, Constant(-0.8f, 0.8f), 1.0, 0}}},
        {"a voice loud by its gain, then summed", 256, {{3000, Constant(0.6f, -0.6f), 2.0, 0}, {3000, Constant(-0.5f, 0.5f), 1.0, 0}}},
        {"loud overlapping constants clip to full scale", 256, {{3000, Constant(0.8f, -0.8f), 1.0, 0}, {3000, Constant(0.7f, -0.7f), 1.0, 0}}},
        {"overlapping sines clip at their peaks", 256, {{3000, Sine(0.7f), 1.0, 0}, {3000, Sine(0.7f), 1.0, 0}, {3000, Sine(0.2f, 41.0), 1.0, 1}}},
    };
    constexpr int64_t kTotal = 6000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        mixer.Begin(kMixFormat);
        HoldAt(mixer, 0);
        std::vector<float> out(static_cast<size_t>(kTotal * kChannels));
        for (int64_t at = 0, period = 0; at < kTotal; ++period) {
            // Voices start before the Mix of their period, so their first sample belongs on that
            // period's first frame.
            for (const auto &part : c.parts)
                if (part.startPeriod == period) StartVoice(mixer, part.frames, part.sample, part.gain);
            // The last period may be short: 6000 frames in periods of 256 leave 112 after 23 full
            // ones. Without the min, Mix would write past the end of the buffer.
            const int n = static_cast<int>(std::min<int64_t>(c.period, kTotal - at));
            mixer.Mix(out.data() + at * kChannels, n);
            at += n;
        }
        int mismatches = 0;
        // The limit keeps a broken mixer from flooding the log. It is tested once per frame, so
        // the channels of the frame that reaches it are still all compared.
        for (int64_t t = 0; t < kTotal && mismatches < 5; ++t) {
            for (int ch = 0; ch < kChannels; ++ch) {
                float sum = 0.0f;
                for (const auto &part : c.parts) {
                    const int64_t start = static_cast<int64_t>(part.startPeriod) * c.period;
                    // The end is exclusive, and the sample function gets the frame counted from
                    // the voice's own start, not from the stream's.
                    if (t >= start && t < start + part.frames) sum += part.sample(t - start, ch) * static_cast<float>(part.gain);
                }
                const float got = out[static_cast<size_t>(t * kChannels + ch)];
                const float expected = std::clamp(sum, -1.0f, 1.0f);
                if (std::fabs(got - expected) > 1e-6f) {
                    ADD_FAILURE() << "frame " << t << " channel " << ch << ": got " << got << ", expected " << expected
                                  << " (unclamped sum " << sum << ")";
                    ++mismatches;
                }
            }
        }
    }
}

struct FadeCase {
    const char *name;
    double gain;
    int period;
    // Need not be a multiple of the period: 300 is not one of 40. The check counts on the first
    // MixPeriods giving exactly this many frames.
    int64_t fadeAt;  // stream frame where the Mix after Fade begins
};

TEST(Mixer, AFadedVoiceRampsLinearlyToZeroOverTheFadeThenGivesNothing) {
    const std::vector<FadeCase> cases = {
        {"full level, a period longer than the fade", 1.0, 512, 1024},
        {"half level, the fade across several periods", 0.5, 40, 300},
        {"first period faded", 0.8, 256, 256},
    };
    const auto sample = Sine(0.9f, 61.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        mixer.Begin(kMixFormat);
        HoldAt(mixer, 0);
        // 48000 frames outlast the at most 1024 + 2000 mixed here, so silence can't come from the
        // sound running out.
        auto voice = StartVoice(mixer, 48000, sample, c.gain);
        std::vector<float> out = MixPeriods(mixer, c.fadeAt, c.period);
        voice->Fade();
        // Fade only asks for the fade; it counts as done once Mix has carried it out.
        EXPECT_FALSE(voice->faded());
        const std::vector<float> after = MixPeriods(mixer, 2000, c.period);
        out.insert(out.end(), after.begin(), after.end());
        EXPECT_TRUE(voice->faded());
        EXPECT_TRUE(voice->quiet());
        int mismatches = 0;
        for (int64_t t = 0; t < static_cast<int64_t>(out.size()) / kChannels && mismatches < 5; ++t) {
            const int64_t k = t - c.fadeAt;  // frame of the fade
            // The first fade frame is already one step down and the last one is zero. At gain 0.5,
            // fade frame 0 has 0.5 * 95/96, frame 47 has 0.25 and frame 95 has 0.
            const double level = k < 0 ? c.gain : k < kFadeFrames ? c.gain * (1.0 - static_cast<double>(k + 1) / kFadeFrames) : 0.0;
            for (int ch = 0; ch < kChannels; ++ch) {
                const double expected = sample(t, ch) * level;
                const float got = out[static_cast<size_t>(t * kChannels + ch)];
                // Rounding is allowed for up to the end of the fade; after it the output must be
                // exactly zero, so a small leftover level fails.
                const bool ok = k >= kFadeFrames ? got == 0.0f : std::fabs(got - expected) <= 1e-5;
                if (!ok) {
                    ADD_FAILURE() << "frame " << t << " (fade frame " << k << ") channel " << ch << ": got " << got
                                  << ", expected " << expected;
                    ++mismatches;
                }
            }
        }
    }
}

struct LevelCase {
    const char *name;
    double gain;     // the voice's at Start
    bool lateFirst;  // its source has nothing for the first period
    double before;   // SetGain before its first sample (after the late period), or <0
    // Must be a multiple of kPeriod, since the mixing loop compares it only with period starts.
    // Any other value would never reach SetGain, while the expected level would still change.
    int64_t laterAt; // its frame where a later SetGain takes effect, or <0
    double later;
};

// A level set before the first sample must hold at once, without a ramp; only a change after it
// ramps. Raised from 0.5 to 0.9 at frame 512, the level is 0.5 + 0.4/240 on that frame and reaches
// 0.9 on frame 751.
TEST(Mixer, ALevelHoldsFromTheFirstSampleAndLaterChangesRampOverTheRamp) {
    const std::vector<LevelCase> cases = {
        {"started at a gain", 0.25, false, -1, -1, 0},
        {"set before the first sample", 1.0, false, 0.3, -1, 0},
        {"set after a late first period, still before the first sample", 1.0, true, 0.3, -1, 0},
        {"raised later", 0.5, false, -1, 512, 0.9},
        {"lowered to nothing later, after a late first period", 1.0, true, -1, 768, 0.0},
        {"set before the first sample, then changed later", 0.2, false, 0.6, 256, 0.1},
    };
    constexpr int kPeriod = 256;
    // A whole number of periods, eight, because the loop below always asks for a full one.
    constexpr int64_t kTotal = 2048;
    const auto sample = Sine(0.8f, 89.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        mixer.Begin(kMixFormat);
        HoldAt(mixer, 0);
        auto voice = StartVoice(mixer, 48000, sample, c.gain, c.lateFirst ? std::set<int>{0} : std::set<int>{});
        // A late source loses no sound: its frame 0 is expected at stream frame 256, after a
        // silent period.
        const int64_t offset = c.lateFirst ? kPeriod : 0;  // stream frame of its first frame
        std::vector<float> out(static_cast<size_t>(kTotal * kChannels));
        for (int64_t at = 0; at < kTotal; at += kPeriod) {
            // For a late voice this comes after the silent period has been mixed, which must not
            // count as the first sample.
            if (c.before >= 0 && at == offset) voice->SetGain(c.before);
            if (c.laterAt >= 0 && at - offset == c.laterAt) voice->SetGain(c.later);
            mixer.Mix(out.data() + at * kChannels, kPeriod);
        }
        const double first = c.before >= 0 ? c.before : c.gain;
        int mismatches = 0;
        for (int64_t t = 0; t < kTotal && mismatches < 5; ++t) {
            const int64_t k = t - offset;  // the voice's frame
            double level = first;
            if (k < 0)
                level = 0.0;
            else if (c.laterAt >= 0 && k >= c.laterAt)
                level = k - c.laterAt < kRampFrames ? first + (c.later - first) * static_cast<double>(k - c.laterAt + 1) / kRampFrames
                                                    : c.later;
            for (int ch = 0; ch < kChannels; ++ch) {
                // Before the voice's first frame the sample function isn't called, as k is
                // negative there.
                const double expected = k < 0 ? 0.0 : sample(k, ch) * level;
                const float got = out[static_cast<size_t>(t * kChannels + ch)];
                if (std::fabs(got - expected) > 1e-5) {
                    ADD_FAILURE() << "frame " << t << " (voice frame " << k << ") channel " << ch << ": got " << got
                                  << ", expected " << expected << " (level " << level << ")";
                    ++mismatches;
                }
            }
        }
    }
}

}  // namespace
}  // namespace media::gst::test

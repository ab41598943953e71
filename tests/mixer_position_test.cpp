// The mixer alone, with synthetic sounds: where a voice stands and when it
// ends, as the stream reports what it played; a late source, silence inside
// a sound, a stream that went away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "mixer.h"
#include "synthetic_source.h"

namespace media::gst::test {
namespace {

using namespace std::chrono_literals;
// Mixed output is interleaved, so frame t begins at index t * kChannels; the tests below step by
// this to read the first channel.
constexpr int kChannels = kMixFormat.channels;
// One second counted in frames, the unit of the positions and lengths below.
constexpr int64_t kSecond = kMixFormat.rate;

// The values place a sound's end differently against the period: 1024 frames in periods of 256 end
// exactly on a boundary, 1000 end 232 frames into the fourth period, and 1 ends right after its
// first frame.
struct EndCase {
    int64_t frames;        // the sound's, N
    int period;
    int periodsBefore;     // mixed before the voice starts
    int64_t lag;           // the ear behind what was written at Start
};

TEST(MixerPosition, AVoiceEndsOnItsLastFrameAndItsPositionReachesStopThenAndNeverBefore) {
    const std::vector<EndCase> cases = {
        {1000, 256, 0, 0}, {1024, 256, 3, 300}, {1, 480, 2, 480}, {5000, 4096, 1, 100}, {2048, 1024, 0, 0}, {777, 100, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.frames << ", period " << c.period << ", after " << c.periodsBefore
                                        << " periods, ear " << c.lag << " behind");
        Mixer mixer;
        mixer.Begin(kMixFormat);
        // Held, the ear does not run on with the clock, so the positions can be compared exactly.
        HoldAt(mixer, 0);
        MixPeriods(mixer, static_cast<int64_t>(c.periodsBefore) * c.period, c.period);
        // The next frame to be mixed, which is where the voice's first frame lands.
        const int64_t first = mixer.written();
        const int64_t ear = first - c.lag;
        HoldAt(mixer, ear);
        auto voice = StartVoice(mixer, c.frames, Constant(0.5f, -0.25f));
        // The wait until the ear reaches the voice, plus one so that the position is above 0 even
        // with no lag. With 3 periods of 256 and a lag of 300, first is 768, ear is 468 and lead
        // is 301, so stop is 301 + 1024 = 1325.
        const int64_t lead = first - ear + 1;
        auto p = voice->PositionsAt(mixer.Heard());
        EXPECT_GT(p.current, 0) << "right after Start";
        EXPECT_EQ(p.current, lead);
        EXPECT_EQ(p.stop, lead + c.frames);
        // Played, the ear a period behind what was written, as a stream's.
        const auto out = MixPeriods(mixer, c.frames + 2 * c.period, c.period, [&] {
            // The max keeps the reported ear from falling behind where it stood at Start.
            const int64_t heard = std::max(mixer.written() - c.period, ear);
            HoldAt(mixer, heard);
            const auto q = voice->PositionsAt(mixer.Heard());
            if (heard < first + c.frames) {
                EXPECT_LT(q.current, q.stop) << "heard " << heard;
                EXPECT_FALSE(voice->Finished(heard)) << "heard " << heard;
            }
        });
        for (int64_t t = 0; t < static_cast<int64_t>(out.size()) / kChannels; ++t) {
            const bool in = t < c.frames;  // out starts at the voice's first frame
            ASSERT_EQ(out[static_cast<size_t>(t * kChannels)], in ? 0.5f : 0.0f) << "voice frame " << t;
        }
        EXPECT_TRUE(voice->quiet());
        // Goes back over positions the ear has already passed: PositionsAt and Finished must
        // answer for the position they are given, not for the latest report.
        for (int64_t heard = ear; heard <= mixer.written(); ++heard) {
            const auto q = voice->PositionsAt(heard);
            // In the case of 1024 frames starting at 768, this turns true at 1792. At 1791 current
            // is 1324, one short of stop.
            const bool over = heard >= first + c.frames;
            ASSERT_EQ(voice->Finished(heard), over) << "heard " << heard;
            ASSERT_EQ(q.stop, lead + c.frames) << "heard " << heard;
            // The position stays at lead until the ear reaches the voice's first frame, then moves
            // a frame at a time and stops at lead + frames.
            ASSERT_EQ(q.current, lead + std::clamp<int64_t>(heard - first, 0, c.frames)) << "heard " << heard;
            ASSERT_EQ(q.current == q.stop, over) << "heard " << heard;
        }
    }
}

// A late call makes the source give nothing for one period; the sound must be delayed by that
// period, not cut short.
struct LateCase {
    const char *name;
    int64_t frames;
    std::set<int> lateCalls;  // the source's Next calls with nothing ready
};

TEST(MixerPosition, ASourceLateForAPeriodDoesNotEndItsVoiceWhichPlaysAllItsFrames) {
    const std::vector<LateCase> cases = {
        {"late for its first period", 1000, {0}},
        {"late in the middle", 1000, {2}},
        {"late two periods running", 1300, {1, 2}},
        {"late twice apart", 3000, {0, 4}},
    };
    constexpr int kPeriod = 256;
    // Never zero, and different on every frame: the frames heard show their order.
    const SyntheticSource::Sample sample = [](int64_t frame, int channel) {
        // The first channel falls from 0.1 and would reach zero at frame 10000, so the cases must
        // stay well below that length: the check below drops zeros as silence.
        return (channel == 0 ? 0.1f : -0.1f) - 1e-5f * static_cast<float>(frame);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer;
        mixer.Begin(kMixFormat);
        HoldAt(mixer, 0);
        auto voice = StartVoice(mixer, c.frames, sample, 1.0, c.lateCalls);
        // Each late call pushes the end back by a whole period. For 1000 frames late at call 2,
        // frames 0 to 511 are mixed, 256 frames of silence follow, and the other 488 end at 1256.
        const int64_t end = c.frames + kPeriod * static_cast<int64_t>(c.lateCalls.size());
        const auto out = MixPeriods(mixer, end + 2 * kPeriod, kPeriod, [&] {
            if (mixer.written() < end) {
                EXPECT_FALSE(voice->quiet()) << "at " << mixer.written();
                EXPECT_FALSE(voice->Finished(mixer.written())) << "at " << mixer.written();
            }
        });
        // With the silent gaps dropped, what remains must be the source's frames in order, none
        // lost, repeated or altered.
        std::vector<float> heard;
        for (size_t i = 0; i < out.size(); i += kChannels)
            if (out[i] != 0.0f) heard.push_back(out[i]);
        ASSERT_EQ(static_cast<int64_t>(heard.size()), c.frames);
        for (int64_t k = 0; k < c.frames; ++k) ASSERT_EQ(heard[static_cast<size_t>(k)], sample(k, 0)) << "frame " << k;
        EXPECT_FALSE(voice->Finished(end - 1));
        EXPECT_TRUE(voice->Finished(end));
        const auto p = voice->PositionsAt(end);
        EXPECT_EQ(p.current, p.stop);
        EXPECT_LT(voice->PositionsAt(end - 1).current, p.stop);
    }
}

// The silence inside the sound is longer than the two seconds asked of Resting, so a mixer that
// judged rest by silent output alone would fail here.
TEST(MixerPosition, SilenceInsideASoundKeepsItsVoicePlayingAndTheMixerAwake) {
    // Half a second of sound, 2.5 s of digital silence, half a second of sound.
    const int64_t sound = kSecond / 2, silence = kSecond * 5 / 2, frames = 2 * sound + silence;
    const SyntheticSource::Sample sample = [=](int64_t frame, int channel) {
        return frame >= sound && frame < sound + silence ? 0.0f : Sine(0.5f)(frame, channel);
    };
    constexpr int kPeriod = 1024;
    Mixer mixer;
    mixer.Begin(kMixFormat);
    HoldAt(mixer, 0);
    auto voice = StartVoice(mixer, frames, sample);
    MixPeriods(mixer, frames, kPeriod, [&] {
        HoldAt(mixer, mixer.written());
        // From here on the whole sound has been mixed, so the checks for a voice still playing no
        // longer apply.
        if (mixer.written() >= frames) return;
        ASSERT_FALSE(voice->quiet()) << "at " << mixer.written();
        ASSERT_FALSE(voice->Finished(mixer.written())) << "at " << mixer.written();
        ASSERT_FALSE(mixer.Resting(2 * kSecond)) << "at " << mixer.written();
    });
    MixPeriods(mixer, kPeriod, kPeriod);
    EXPECT_FALSE(voice->Finished(frames - 1));
    EXPECT_TRUE(voice->Finished(frames));
    // Once it has ended, two seconds of nothing and the mixer rests.
    MixPeriods(mixer, 2 * kSecond - 2 * kPeriod, kPeriod);
    // The limit is tested from both sides: the idle time so far still counts as under two seconds,
    // and the three periods that follow take it past.
    EXPECT_FALSE(mixer.Resting(2 * kSecond));
    MixPeriods(mixer, 3 * kPeriod, kPeriod);
    EXPECT_TRUE(mixer.Resting(2 * kSecond));
}

TEST(MixerPosition, ThePositionFollowsWhatTheStreamReportsAndStaysPutWhileItIsHeld) {
    Mixer mixer;
    mixer.Begin(kMixFormat);
    HoldAt(mixer, 0);
    // Far longer than what is mixed in this test, so the voice cannot end and its position keeps
    // following the ear.
    auto voice = StartVoice(mixer, 10 * kSecond, Sine(0.3f));
    MixPeriods(mixer, kSecond, 480);
    const int64_t written = mixer.written();
    struct Step {
        const char *name;
        int64_t played;
        Mixer::Clock::duration age;  // of the report
        bool moving;
        int64_t atLeast, atMost;  // Heard() after it
    };
    // The order matters, as a step starts from where the last one left Heard(). A moving report of
    // 2100 may not pull back a guess already at 2000 plus a tenth of a second, while a held report
    // of 3000 may. For moving steps the upper bound is what was written, because a slow machine
    // lets the clock run further.
    const std::vector<Step> steps = {
        {"held", 1000, 0ms, false, 1000, 1000},
        {"held, reported long ago: does not run on", 1000, 100ms, false, 1000, 1000},
        {"moving: runs on by the clock", 2000, 100ms, true, 2000 + kSecond / 10, written},
        {"moving, a report behind the guess: never back", 2100, 0ms, true, 2000 + kSecond / 10, written},
        {"held again: the report is the truth", 3000, 0ms, false, 3000, 3000},
        {"moving for long: never past what was written", 3000, 10s, true, written, written},
        {"held past what was written", written + 5000, 0ms, false, written, written},
        {"moving past what was written", written + 5000, 0ms, true, written, written},
        {"held after all that", 4000, 50ms, false, 4000, 4000},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        mixer.Played(s.played, Mixer::Clock::now() - s.age, s.moving);
        const int64_t heard = mixer.Heard();
        EXPECT_GE(heard, s.atLeast);
        EXPECT_LE(heard, s.atMost);
        EXPECT_LE(heard, mixer.written());
        EXPECT_EQ(voice->PositionsAt(heard).current, 1 + heard);  // first frame 0, ear at 0 then
        if (!s.moving) {
            // Time enough for a position that wrongly ran on with the clock to show it.
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(mixer.Heard(), heard) << "held";
        }
    }
    // Held, the stream is given more and reports on: the position follows the reports only.
    MixPeriods(mixer, 4800, 480);
    // The last step held the ear at 4000, and writing more frames does not move it.
    EXPECT_EQ(mixer.Heard(), 4000);
    HoldAt(mixer, 4480);
    EXPECT_EQ(mixer.Heard(), 4480);
    EXPECT_EQ(voice->PositionsAt(mixer.Heard()).current, 4481);
    EXPECT_FALSE(voice->Finished(mixer.Heard()));
}

TEST(MixerPosition, LoseMarksEveryVoiceLostAndSoIsOneStartedAfter) {
    Mixer mixer;
    mixer.Begin(kMixFormat);
    HoldAt(mixer, 0);
    // A second long, so after one period of 256 it is far from its end, and turning quiet below is
    // the work of Lose.
    auto before = StartVoice(mixer, kSecond, Constant(0.5f, 0.5f));
    std::vector<float> out = MixPeriods(mixer, 256, 256);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_FALSE(before->lost());
    mixer.Lose();
    EXPECT_TRUE(before->lost());
    EXPECT_TRUE(before->quiet());
    auto after = StartVoice(mixer, kSecond, Constant(0.25f, 0.25f));
    // Starting on a lost stream still commits the voice; lost() is what tells that it will not be
    // heard.
    EXPECT_TRUE(after->committed());
    EXPECT_TRUE(after->lost());
    out = MixPeriods(mixer, 256, 256);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; })) << "a lost voice is not mixed";
    // A new stream: voices started now are heard.
    mixer.Begin(kMixFormat);
    auto again = StartVoice(mixer, kSecond, Constant(0.125f, 0.125f));
    EXPECT_FALSE(again->lost());
    // Exactly 0.125 also shows that the two lost voices, at 0.5 and 0.25, do not come back with
    // the new stream.
    EXPECT_EQ(MixPeriods(mixer, 256, 256)[0], 0.125f);
    // Before any Begin there is no stream.
    Mixer unbegun;
    EXPECT_TRUE(StartVoice(unbegun, kSecond, Constant(0.5f, 0.5f))->lost());
}

// The stream asks the server what it played only while a first sample is
// mixed and not yet heard: never while idle, nor once the ear has passed it.
TEST(MixerPosition, TheEarIsAwaitedOnlyBetweenAFirstSampleMixedAndHeard) {
    Mixer mixer;
    mixer.Begin(kMixFormat);
    HoldAt(mixer, 0);
    MixPeriods(mixer, 1024, 256);
    HoldAt(mixer, 1024);
    EXPECT_FALSE(mixer.AwaitsEar()) << "idle, nothing started";
    // Its first sample will be frame 1024, the next to be mixed.
    auto voice = StartVoice(mixer, kSecond, Constant(0.5f, 0.5f));
    EXPECT_FALSE(mixer.AwaitsEar()) << "committed, not yet mixed";
    MixPeriods(mixer, 256, 256);
    EXPECT_TRUE(mixer.AwaitsEar()) << "its first sample mixed at 1024, the ear still there";
    // An ear at 1024 has heard frames 0 to 1023, so it takes 1025 for frame 1024 to have been
    // heard.
    HoldAt(mixer, 1025);
    EXPECT_FALSE(mixer.AwaitsEar()) << "its first sample heard";
    MixPeriods(mixer, 1024, 256);
    HoldAt(mixer, 2048);
    EXPECT_FALSE(mixer.AwaitsEar()) << "playing on, nothing new to wait for";
}

}  // namespace
}  // namespace media::gst::test

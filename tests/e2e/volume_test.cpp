// Volume steps measured on the captured output.
#include <climits>
#include <random>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using MixedVolumeTest = E2eTest;

// The first buffers of a start pass before m_Play sets its step.
constexpr double kSettled = 0.15;

TEST_F(MixedVolumeTest, StepEightIsFifteenDecibelsBelowStepSixteen) {
    const auto file = ToneFile(0.6);
    ASSERT_EQ(Play(file, 16), 0);
    ASSERT_EQ(Play(file, 8), 1);
    ASSERT_TRUE(PlayingFor(0));
    ASSERT_TRUE(PlayingFor(1));
    const double full = Rms(capture->stream(0), kSettled, 0.55);
    const double half = Rms(capture->stream(1), kSettled, 0.55);
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(Decibels(half / full), -15.05, 0.1);
}

// A step changed while playing: the level heard after it against before it.
struct ChangeCase {
    const char *name;
    int32_t from, to;
    double decibels;
};

void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }

class VolumeChangeTest : public E2eTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(VolumeChangeTest, AppliesWhilePlaying) {
    const ChangeCase &change = GetParam();
    ASSERT_EQ(Play(ToneFile(0.8), change.from), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = capture->stream(0);
    ASSERT_EQ(m_Volume(0, change.to), 0);
    ASSERT_TRUE(PlayingFor(0));
    const double changedAt = SecondsOf(before);
    ASSERT_LT(changedAt, 0.6) << "the change came too late to measure";
    const auto heard = capture->stream(0);
    EXPECT_NEAR(Decibels(Rms(heard, changedAt + 0.1, 0.8) / Rms(heard, kSettled, changedAt)), change.decibels, 0.1);
}

const ChangeCase kChanges[] = {
    {"Down16To8", 16, 8, -15.05},
    // Back to full: level 0, which an audio interface must take like any other.
    {"Up8To16", 8, 16, 15.05},
    {"Up4To12", 4, 12, 23.86},
};

INSTANTIATE_TEST_SUITE_P(Steps, VolumeChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto &param) { return std::string(param.param.name); });

// Changes and stops that land while sound is on its way to the ear (a
// stream holding 150 ms) ramp from the next sample the mixer takes,
// wherever in the sine's cycle they land: never a step larger than the
// sine's own.
TEST(InFlightTest, ChangesAndStopsNeverStepWhileSoundIsInFlight) {
    media::gst::CaptureOutput capture({.latency = std::chrono::milliseconds(150)});
    media::gst::SetOutput(capture);
    ResetToLoadState();
    m_Init();
    SoundFolder folder;
    Tone tone;
    tone.rate = 48000;
    tone.seconds = 1.0;
    const auto file = folder.Wav("sine.wav", WavEncoding::kF32, tone).wstring();
    const double ownStep = tone.amplitude * 2.0 * M_PI * tone.frequency / tone.rate;
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> moment(0, 4000);  // microseconds
    for (size_t attempt = 0; attempt < 12; ++attempt) {
        const int32_t c = m_Play(file.c_str(), 16, 0);
        ASSERT_TRUE(IsChannel(c));
        std::this_thread::sleep_for(std::chrono::microseconds(100000 + moment(random)));
        ASSERT_EQ(m_Volume(c, 3), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(50000 + moment(random)));
        ASSERT_EQ(m_Volume(c, 16), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(50000 + moment(random)));
        ASSERT_EQ(m_Stop(c), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the fade is mixed
        const auto heard = capture.stream(attempt);
        ASSERT_GT(heard.channels, 0);
        const size_t frames = heard.samples.size() / static_cast<size_t>(heard.channels);
        double largest = 0.0;
        for (size_t i = 1; i < frames; ++i)
            largest = std::max<double>(largest, std::fabs(heard.samples[i * heard.channels] -
                                                          heard.samples[(i - 1) * heard.channels]));
        EXPECT_LE(largest, 1.5 * ownStep) << "attempt " << attempt;
        EXPECT_LT(frames, static_cast<size_t>(0.5 * tone.rate)) << "a stop is mixed at once, not after what is in flight";
    }
    m_Dispose();
    media::gst::SetOutput(nullptr);
}

// Silent steps, given at the start or while playing: nothing is heard after them.
struct SilentCase {
    const char *name;
    int32_t startStep;
    int32_t laterStep;  // kAtStart: no m_Volume
};

constexpr int32_t kAtStart = INT32_MIN;

void PrintTo(const SilentCase &c, std::ostream *out) { *out << c.name; }

class SilentStepTest : public E2eTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentStepTest, NothingIsHeardAfterIt) {
    const SilentCase &step = GetParam();
    ASSERT_EQ(Play(ToneFile(0.6), step.startStep), 0);
    double from = kSettled;
    if (step.laterStep != kAtStart) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double changedAt = SecondsOf(capture->stream(0));
        ASSERT_EQ(m_Volume(0, step.laterStep), 0);
        EXPECT_GT(Rms(capture->stream(0), 0.05, changedAt), 0.3) << "the tone was not heard before the change";
        from = changedAt + 0.1;
    }
    ASSERT_TRUE(PlayingFor(0));
    const auto heard = capture->stream(0);
    ASSERT_GT(SecondsOf(heard), from + 0.1);
    EXPECT_EQ(Rms(heard, from, SecondsOf(heard)), 0.0);
}

const SilentCase kSilentSteps[] = {
    {"Step100AtStart", 100, kAtStart},
    {"Step0WhilePlaying", 16, 0},
    {"Step100WhilePlaying", 16, 100},
    {"NegativeStepWhilePlaying", 16, -3},
};

INSTANTIATE_TEST_SUITE_P(Steps, SilentStepTest, ::testing::ValuesIn(kSilentSteps),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e

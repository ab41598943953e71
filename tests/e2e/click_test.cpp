// Stops and volume changes without a click, heard through the sound server:
// the recording never steps further between two samples than the sine
// itself does, wherever in its cycle the change lands. (On Windows the
// platform's own framework stops abruptly; only this layer fades.)
#include <cmath>
#include <random>

#include "server_fixture.h"

namespace e2e {
namespace {

constexpr float kAudible = 1e-5f;
constexpr double kFrequency = 440.0;
constexpr double kAmplitude = 0.5;
// The sine's own largest step between two samples at the recording's rate.
const double kOwnStep = 2.0 * M_PI * kFrequency / kRate * kAmplitude;

struct ClickCase {
    const char *name;
    int32_t from;  // the start's step
    int32_t to;    // the step changed to; kStop for a stop
};
constexpr int32_t kStop = INT32_MIN;

void PrintTo(const ClickCase &c, std::ostream *out) { *out << c.name; }

class ClickTest : public ServerTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, NoStepLargerThanTheSineItselfWhereverTheChangeLands) {
    const ClickCase &k = GetParam();
    const auto file = Sine(1.2, kFrequency, kAmplitude);
    std::mt19937 random(20261223);
    std::uniform_real_distribution<double> phase(0.0, 1.0 / kFrequency);
    double largest = 0.0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto recording = server.Record();
        ASSERT_TRUE(recording);
        const int32_t c = Play(file, k.from);
        ASSERT_GE(c, 0);
        std::this_thread::sleep_for(Seconds(0.25 + phase(random)));
        if (k.to == kStop) {
            ASSERT_EQ(m_Stop(c), 0);
        } else {
            ASSERT_EQ(m_Volume(c, k.to), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ASSERT_EQ(m_Volume(c, 100), 0);  // and out again, faded
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_Stop(kAllChannels);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto samples = recording->samplesUntilNow();
        ASSERT_GE(soundserver::FirstAbove(samples, kAudible), 0) << "attempt " << attempt << " was not heard";
        const double step = soundserver::LargestStep(samples, 0, static_cast<long>(samples.size()));
        if (step > 2.0 * kOwnStep) {
            long at = 1;
            while (at < static_cast<long>(samples.size()) &&
                   std::fabs(samples[static_cast<size_t>(at)] - samples[static_cast<size_t>(at - 1)]) < step)
                ++at;
            const long onset = soundserver::FirstAbove(samples, kAudible);
            long zeros = 0;
            while (at + zeros < static_cast<long>(samples.size()) && samples[static_cast<size_t>(at + zeros)] == 0.0f) ++zeros;
            std::printf("attempt %d: step %.4f at %.1f ms after the onset, then %ld zero samples, sound after: %s\n",
                        attempt, step, static_cast<double>(at - onset) * 1000.0 / kRate, zeros,
                        soundserver::FirstAbove(samples, kAudible, at + zeros) >= 0 ? "yes" : "no");
        }
        largest = std::max(largest, step);
    }
    std::printf("%s: largest step %.4f of a sine whose own is %.4f\n", k.name, largest, kOwnStep);
    EXPECT_LE(largest, 2.0 * kOwnStep);
}

const ClickCase kClicks[] = {
    {"Stop", 16, kStop},
    {"Sixteen_to_three", 16, 3},
    {"Three_to_sixteen", 3, 16},
    {"Sixteen_to_silent", 16, 100},
};

INSTANTIATE_TEST_SUITE_P(Changes, ClickTest, ::testing::ValuesIn(kClicks),
                         [](const auto &p) { return std::string(p.param.name); });

// A start right after a stop, on a new pipeline or on the kept one whose
// last sound faded out, is at its level from its first sample: no fade-in.
TEST_F(ServerTest, AStartAfterAStopPlaysFromItsFirstSample) {
    const auto file = Sine(0.6, kFrequency, kAmplitude);
    for (bool kept : {false, true}) {
        // Silent first when not kept, so the recording holds the second sound alone.
        ASSERT_GE(Play(file, kept ? 16 : 100), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(m_Stop(kAllChannels), 0);
        if (kept) std::this_thread::sleep_for(std::chrono::milliseconds(400));
        auto recording = server.Record();
        ASSERT_TRUE(recording);
        ASSERT_GE(Play(file, 16), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        m_Stop(kAllChannels);
        const auto samples = recording->samplesUntilNow();
        const long onset = soundserver::FirstAbove(samples, kAudible);
        ASSERT_GE(onset, 0);
        const double first = soundserver::Rms(samples, onset, onset + Samples(0.02));
        const double steady = soundserver::Rms(samples, onset + Samples(0.2), onset + Samples(0.4));
        EXPECT_NEAR(Db(first / steady), 0.0, 0.5) << (kept ? "on the kept pipeline" : "right after the stop");
    }
}

// A stop and at once m_Dispose: the stop's fade is heard whole before the
// stream closes, never cut to a click.
TEST_F(ServerTest, AStopThenDisposeAtOnceIsHeardFadingWhole) {
    const auto file = Sine(1.2, kFrequency, kAmplitude);
    std::mt19937 random(20270102);
    std::uniform_real_distribution<double> phase(0.0, 1.0 / kFrequency);
    double largest = 0.0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto recording = server.Record();
        ASSERT_TRUE(recording);
        ASSERT_GE(Play(file), 0);
        std::this_thread::sleep_for(Seconds(0.3 + phase(random)));
        ASSERT_EQ(m_Stop(kAllChannels), 0);
        watchdog.Arm("m_Dispose", Seconds(2));
        m_Dispose();
        watchdog.Disarm();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto samples = recording->samplesUntilNow();
        ASSERT_GE(soundserver::FirstAbove(samples, kAudible), 0) << "attempt " << attempt << " was not heard";
        largest = std::max(largest, soundserver::LargestStep(samples, 0, static_cast<long>(samples.size())));
        m_Init();
    }
    std::printf("stop then dispose: largest step %.4f of a sine whose own is %.4f\n", largest, kOwnStep);
    EXPECT_LE(largest, 2.0 * kOwnStep);
}

}  // namespace
}  // namespace e2e

// The ALSA path: no sound server reachable over libpulse, so the library
// plays through ALSA's default device, which a configuration of the test's
// own routes to the private server through a plugin (built once for each:
// "pulse", libasound2-plugins' plugin; "pipewire", PipeWire's own).
//
// Killing the plugin's server stands in for a device unplugged: this
// machine has no sound card. What that leaves untested is a kernel driver's
// own ways of failing (a write that blocks in the driver, -ENODEV from a
// hardware device, a device that comes back under another card number).
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "server_fixture.h"

namespace e2e {
namespace {

constexpr float kAudible = 1e-4f;

// What the process uses, as the kernel counts it.
double CpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

// Fraction of a core the process used over `span`.
double CoreShareOver(Seconds span) {
    const double cpu = CpuSeconds();
    const auto began = Clock::now();
    std::this_thread::sleep_for(span);
    return (CpuSeconds() - cpu) / Seconds(Clock::now() - began).count();
}

std::string Plugin() { return CHANPLAY_TEST_ALSA_PLUGIN; }

class AlsaPathTest : public ServerTest {
public:
    void SetUp() override {
        threadsBefore = Entries("/proc/self/task");
        ASSERT_TRUE(server.Start()) << "the private sound server did not start";
        ASSERT_TRUE(RouteAlsa()) << "no ALSA plugin '" << Plugin() << "' to route ALSA to the server";
        // The library's own server stream finds nothing: ALSA it is.
        setenv("PULSE_SERVER", ("unix:" + (server.folder() / "nowhere").string()).c_str(), 1);
        media::gst::SetOutput(nullptr);
        ResetToLoadState();
        m_Init();
    }

    void TearDown() override {
        ServerTest::TearDown();
        unsetenv("PULSE_SERVER");
        unsetenv("ALSA_CONFIG_PATH");
    }

    // The device's stream on the server (the plugin's client), not the library's own.
    int DeviceStreams() { return server.StreamsOf(Plugin() == "pulse" ? "ALSA plug-in" : "e2e_alsa"); }

    // m_GetState(kAllChannels) reads 0 within `limit` of `began`.
    bool AllEndWithin(Clock::time_point began, Seconds limit) {
        const auto ended = testwait::PollUntil("every channel ended", limit - (Clock::now() - began),
                                               [] { return m_GetState(kAllChannels) == 0; },
                                               std::chrono::milliseconds(5));
        if (!ended) return false;
        std::printf("every channel ended %.3f s after the server went\n", Seconds(Clock::now() - began).count());
        return true;
    }

    long threadsBefore = 0;

private:
    bool RouteAlsa() {
        const auto conf = server.RouteAlsa(Plugin(), CHANPLAY_PIPEWIRE_ALSA_PLUGIN);
        if (conf.empty()) return false;
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        return true;
    }
};

TEST_F(AlsaPathTest, ASoundIsHeardThroughTheDeviceAndEndsWhenHeard) {
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const int32_t c = Play(Sine(1.0, 440.0, 0.5));
    ASSERT_GE(c, 0) << "nothing played through ALSA";
    EXPECT_EQ(m_GetState(c), 1);
    EXPECT_EQ(server.StreamsOf("chanplay"), 0) << "the library's own server stream played, not the device";
    EXPECT_GE(DeviceStreams(), 1) << "the device's plugin has no stream on the server";
    const auto began = Clock::now();
    testwait::PollUntil("the 1 s sound ended", Seconds(3), [c] { return m_GetState(c) != 1; },
                        std::chrono::milliseconds(5));
    const double ended = Seconds(Clock::now() - began).count();
    EXPECT_NEAR(ended, 1.0, 0.3) << "a 1 s sound ended after " << ended << " s";
    const auto samples = recording->samplesUntilNow();
    const long onset = soundserver::FirstAbove(samples, kAudible);
    ASSERT_GE(onset, 0) << "nothing was heard";
    EXPECT_GT(soundserver::Tone(samples, onset + Samples(0.2), onset + Samples(0.7), 440.0, kRate), 0.2);
    const long last = soundserver::LastAbove(samples, kAudible);
    EXPECT_NEAR(Seconds(static_cast<double>(last - onset) / kRate).count(), 1.0, 0.05) << "the sound was not heard whole";
}

// The device is kept while sounds follow each other, let go after the same
// rest as the server stream's cork, and opened again by the next start.
TEST_F(AlsaPathTest, TheDeviceRestsWhenNothingPlaysAndTheNextStartIsHeard) {
    const auto tone = Sine(0.3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(Play(tone), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_GE(DeviceStreams(), 1) << "the device was closed between sounds " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(DeviceStreams(), 0) << "the device stayed open 3 s after the last sound";
    EXPECT_LT(CoreShareOver(Seconds(1)), 0.02) << "the library works while nothing plays";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const auto began = Clock::now();
    const int32_t c = Play(tone);
    EXPECT_LT(Seconds(Clock::now() - began).count(), 0.15) << "the start waited for the device to open";
    ASSERT_GE(c, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "the start after the rest was not heard";
}

// The server behind the device goes away while eight sounds play: every
// channel ends, nothing spins or grows, starts fail at once, m_Dispose is
// prompt, and a server that comes back is used.
TEST_F(AlsaPathTest, TheServerBehindTheDeviceGoingAwayEndsItsChannelsAndOneComingBackIsUsed) {
    const auto tone = Sine(8.0, 440.0, 0.1);
    for (int i = 0; i < kChannelCount; ++i) ASSERT_GE(Play(tone), 0) << "start " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(m_GetState(kAllChannels), 1);
    const auto gone = Clock::now();
    server.Stop();
    EXPECT_TRUE(AllEndWithin(gone, Seconds(3))) << "channels read playing after the server went";
    const double resident = ResidentMiB();
    EXPECT_LT(CoreShareOver(Seconds(3)), 0.15) << "the library spins after the server went";
    EXPECT_LT(ResidentMiB() - resident, 15.0) << "memory grows after the server went";
    double longest = 0;
    for (int i = 0; i < 10; ++i) {
        const auto began = Clock::now();
        EXPECT_LT(Play(tone), 0) << "a start played with no server";
        longest = std::max(longest, Seconds(Clock::now() - began).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(longest, 0.15) << "a start waited for the output that is gone";
    ASSERT_TRUE(server.Start()) << "the server did not start again";
    EXPECT_TRUE(StartsPlayAgain()) << "the device was not used again after the server came back";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    ASSERT_GE(Play(Sine(0.5)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "the start after the return was not heard";
}

TEST_F(AlsaPathTest, DisposeAfterTheServerWentIsPromptAndLeavesNothingRunning) {
    for (int i = 0; i < kChannelCount; ++i) ASSERT_GE(Play(Sine(8.0, 440.0, 0.1)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto began = Clock::now();
    m_Dispose();
    EXPECT_LT(Seconds(Clock::now() - began).count(), 3.0) << "m_Dispose waited for the output that is gone";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(Entries("/proc/self/task"), threadsBefore + 1) << "threads were left behind (" << threadsBefore << " before m_Init)";
    EXPECT_LT(CoreShareOver(Seconds(2)), 0.05) << "something of the library runs after m_Dispose";
    m_Init();  // for TearDown's m_Dispose
}

}  // namespace
}  // namespace e2e

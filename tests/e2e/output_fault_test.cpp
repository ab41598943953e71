// The sound server as it comes, goes, stops and comes back, and a machine
// with no output at all: every call returns in bounded time (a watchdog ends
// the test on a hang), a start succeeds only where it is heard, and the
// library recovers without the host's help.
#include <atomic>

#include "call_watch.h"
#include "server_fixture.h"

namespace e2e {
namespace {

constexpr float kAudible = 1e-5f;
constexpr Seconds kStartBound{4.0};  // the preroll limit and a margin

// Eight tones of their own frequency, so each is found in a recording.
double FrequencyOf(int c) { return 300.0 + 100.0 * c; }

class OutputFaultTest : public ServerTest {
public:
    // Starts one tone per channel; their channels, or -1.
    std::vector<int32_t> StartEight(double seconds) {
        std::vector<int32_t> channels;
        for (int c = 0; c < kChannelCount; ++c) channels.push_back(Play(Sine(seconds, FrequencyOf(c), 0.1)));
        return channels;
    }

    // Whether every one of the eight tones is in `samples`.
    static std::string Missing(const std::vector<float> &samples) {
        const long onset = soundserver::FirstAbove(samples, kAudible);
        if (onset < 0) return "nothing was heard";
        std::string missing;
        const long from = onset + Samples(0.35), to = from + Samples(0.3);
        for (int c = 0; c < kChannelCount; ++c)
            if (soundserver::Tone(samples, from, to, FrequencyOf(c), kRate) < 0.05)
                missing += std::to_string(static_cast<int>(FrequencyOf(c))) + " Hz ";
        return missing;
    }

    // m_GetState(channel) reads 0 within `limit`.
    testwait::Waited ReadsStopped(int32_t channel, Seconds limit) {
        return testwait::PollUntil("channel " + std::to_string(channel) + " stopped", limit, [&] {
            watchdog.Arm("m_GetState", Seconds(2));
            const int32_t state = m_GetState(channel);
            watchdog.Disarm();
            return state == 0;
        }, std::chrono::milliseconds(5));
    }
};

class NoServerAtInitTest : public OutputFaultTest {
    bool ServerAtInit() const override { return false; }
};

TEST_F(NoServerAtInitTest, NothingToHearFailsTheStartUntilAServerComesUp) {
    const auto file = Sine(0.5);
    const auto start = Clock::now();
    EXPECT_EQ(Play(file), -1) << "a start with no output anywhere";
    EXPECT_EQ(Play(file), -1);
    EXPECT_LT(Seconds(Clock::now() - start).count(), 2 * kStartBound.count());
    EXPECT_EQ(m_GetState(kAllChannels), 0);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(StartsPlayAgain()) << "the new server is never used";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const auto channels = StartEight(1.0);
    for (int32_t c : channels) EXPECT_GE(c, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Missing(recording->samplesUntilNow()), "") << "every channel is heard through the new server";
}

TEST_F(OutputFaultTest, AServerThatDiesEndsItsChannelsAndOneThatComesBackIsUsed) {
    for (int32_t c : StartEight(10.0)) ASSERT_GE(c, 0);
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    server.Stop();
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(ReadsStopped(c, Seconds(1.0))) << "channel " << c;

    // With the server gone a start gives -1 within its bound: nothing else can be heard here.
    const auto file = Sine(0.5);
    EXPECT_EQ(Play(file), -1);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(StartsPlayAgain()) << "the server that came back is never used";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    // The dead channels are reclaimed.
    const auto channels = StartEight(1.0);
    for (int32_t c : channels) EXPECT_GE(c, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Missing(recording->samplesUntilNow()), "") << "every channel is heard after the restart";
}

// The server ends our stream and keeps the connection, as a user's mixer or
// a policy may: every channel reads ended within a second, and the stream is
// opened again in the background, with no start to prompt it, within about
// two seconds; the first start then is heard.
TEST_F(OutputFaultTest, AStreamTheServerEndsEndsItsChannelsAndIsOpenedAgainUnprompted) {
    for (int32_t c : StartEight(10.0)) ASSERT_GE(c, 0);
    ASSERT_TRUE(server.KillStream("chanplay")) << "no stream of ours to end";
    const auto killed = Clock::now();
    // Within 1 s, with a margin.
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(ReadsStopped(c, Seconds(3.0))) << "channel " << c;
    const double ended = Seconds(Clock::now() - killed).count();
    bool back = false;
    while (!back && Clock::now() - killed < Seconds(6.0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        back = server.StreamsOf("chanplay") > 0;
    }
    std::printf("stream ended by the server: channels ended after %.0f ms, the stream back after %.2f s\n", ended * 1000,
                Seconds(Clock::now() - killed).count());
    EXPECT_TRUE(back) << "the stream was not opened again without a start";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const auto channels = StartEight(1.0);
    for (int32_t c : channels) EXPECT_GE(c, 0) << "a start once the stream is back";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Missing(recording->samplesUntilNow()), "") << "every channel is heard on the stream opened again";
}

// A stopped server holds up no call: a start returns at once, and the
// other channels answer meanwhile.
TEST_F(OutputFaultTest, AStoppedServerHoldsUpNoCallBeyondItsBound) {
    const auto file = Sine(10.0);
    ASSERT_EQ(Play(file), 0);
    ASSERT_EQ(Play(file), 1);
    server.Freeze();
    std::atomic<bool> starting{true};
    std::atomic<int> answered{0}, wrong{0};
    CallWatch watch(1, Seconds(1));
    std::thread other([&] {
        while (starting.load() && !g_playBusy.load()) std::this_thread::yield();
        while (starting.load()) {
            if (watch.Run(0, "m_GetState while a start is stuck", [] { return m_GetState(0); }) < 0) ++wrong;
            if (watch.Run(0, "m_Volume while a start is stuck", [] { return m_Volume(0, 8); }) < -1) ++wrong;
            const bool busy = g_playBusy.load();
            const int32_t stopped = watch.Run(0, "m_Stop while a start is stuck", [] { return m_Stop(1); });
            if (busy && g_playBusy.load() && stopped != -2) ++wrong;
            ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto file2 = Sine(0.5);
    const auto began = Clock::now();
    watchdog.Arm("m_Play on a stopped server", kStartBound);
    const int32_t stuck = m_Play(file2.wstring().c_str(), 16, 0);
    watchdog.Disarm();
    const double took = Seconds(Clock::now() - began).count();
    starting = false;
    other.join();
    std::printf("stopped server: m_Play gave %d after %.2f s; the other channels' calls took %.1f ms at most (%s)\n",
                stuck, took, watch.longest().count() * 1000, watch.longestWhat().c_str());
    EXPECT_GE(stuck, -1);
    EXPECT_LT(took, 0.5) << "the start waited on the stopped server";
    EXPECT_EQ(wrong.load(), 0);

    server.Thaw();
    watchdog.Arm("m_Stop", Seconds(2));
    EXPECT_EQ(m_Stop(kAllChannels), 0);
    watchdog.Disarm();
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const int32_t c = Play(Sine(1.0));
    EXPECT_GE(c, 0) << "the server continued: starts work again";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0);
}

// The server restarts while nothing plays: no error reaches the idle
// pipelines or the sink opened at m_Init, yet the next start must play.
TEST_F(OutputFaultTest, AServerRestartedWhileNothingPlaysIsUsedByTheNextStart) {
    const auto file = Sine(1.0);
    for (bool kept : {false, true}) {
        if (kept) {
            ASSERT_GE(Play(file), 0);
            watchdog.Arm("m_Stop", Seconds(2));
            m_Stop(kAllChannels);
            watchdog.Disarm();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // at rest, kept
        }
        server.Stop();
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(StartsPlayAgain()) << "the restarted server is never used";
        auto recording = server.Record();
        ASSERT_TRUE(recording);
        EXPECT_GE(Play(file), 0) << (kept ? "on a kept pipeline" : "on the sink opened at m_Init");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "not heard";
        m_Stop(kAllChannels);
    }
}

// Channels whose files ended, stopped while the server does not answer:
// no stop waits for the output beyond its bound.
TEST_F(OutputFaultTest, StoppingEndedChannelsOfAStoppedServerIsBounded) {
    const auto file = Sine(0.1);
    for (int c = 0; c < kChannelCount; ++c) ASSERT_EQ(Play(file), c);
    for (int32_t c = 0; c < kChannelCount; ++c) ASSERT_TRUE(ReadsStopped(c, Seconds(8))) << "channel " << c << " never ended";
    server.Freeze();
    const auto began = Clock::now();
    watchdog.Arm("m_Stop of ended channels on a stopped server", Seconds(1));
    EXPECT_EQ(m_Stop(kAllChannels), 0);
    watchdog.Disarm();
    const double stopped = Seconds(Clock::now() - began).count();
    watchdog.Arm("m_Dispose on a stopped server", Seconds(2));
    m_Dispose();
    watchdog.Disarm();
    std::printf("stopped server: m_Stop(-1) of eight ended channels %.0f ms, m_Dispose %.0f ms\n", stopped * 1000,
                (Seconds(Clock::now() - began).count() - stopped) * 1000);
    server.Thaw();
    m_Init();
}

}  // namespace
}  // namespace e2e

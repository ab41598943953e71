// The one output stream through the server: calls that must not wait for it
// longer than they need, a start given up on a stalled server, and a new
// default sink.
#include <algorithm>
#include <vector>

#include "built_elements.h"
#include "server_fixture.h"

namespace e2e {
namespace {

constexpr float kAudible = 1e-5f;

class StreamTest : public ServerTest {
public:
    // How long `call` took.
    template <typename Call>
    static Seconds Timed(Call call) {
        const auto began = Clock::now();
        call();
        return Clock::now() - began;
    }
};

// Waits that always ran to their deadline went unnoticed before: bounds far
// above what these take, far below the deadlines.
TEST_F(StreamTest, InitAndStopsOfEndedChannelsDoNotWaitOutTheirDeadlines) {
    m_Dispose();
    watchdog.Arm("m_Init", Seconds(5));
    const Seconds init = Timed([] { m_Init(); });
    watchdog.Disarm();
    EXPECT_LT(init.count(), 1.0) << "m_Init with a live server";

    const auto file = Sine(0.03);
    std::vector<double> stops;
    for (int i = 0; i < 20; ++i) {
        const int32_t c = Play(file);
        ASSERT_GE(c, 0) << "start " << i;
        while (m_GetState(c) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        watchdog.Arm("m_Stop", Seconds(2));
        stops.push_back(Timed([c] { m_Stop(c); }).count());
        watchdog.Disarm();
    }
    std::nth_element(stops.begin(), stops.begin() + 10, stops.end());
    std::printf("m_Init %.1f ms; m_Stop of an ended channel, median %.2f ms\n", init.count() * 1000, stops[10] * 1000);
    EXPECT_LT(stops[10], 0.025) << "median stop of an ended channel";
}

// The server grants the stream what it asks, not twice that: a stop or a
// change is heard that much after the call. Asked on PulseAudio 15 ms held
// in 5 ms requests, it tells what it holds; on PipeWire 976 frames in
// 384-frame requests, served in its 256-frame cycles, it tells the period
// it runs the stream at.
TEST_F(StreamTest, TheServerGrantsTheLatencyTheStreamAsks) {
    const int32_t c = Play(Sine(1.0));
    ASSERT_GE(c, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    soundserver::Server::Granted most;
    for (int i = 0; i < 5; ++i) {
        const auto granted = server.GrantedLatency("chanplay");
        most.bufferUs = std::max(most.bufferUs, granted.bufferUs);
        most.periodUs = std::max(most.periodUs, granted.periodUs);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("granted: held %.1f ms, period %.1f ms\n", static_cast<double>(most.bufferUs) / 1000, static_cast<double>(most.periodUs) / 1000);
    if (server.kind() == soundserver::Server::Kind::kPipeWire) {
        ASSERT_GT(most.periodUs, 0) << "PipeWire tells no period for our stream";
        EXPECT_LE(most.periodUs, 7500) << "a longer period than the cycle the requests fit";
    } else {
        ASSERT_GT(most.bufferUs, 0) << "PulseAudio tells nothing held of our stream";
        // Asked twice the 15 ms, it would hold about 30.
        EXPECT_LE(most.bufferUs, 21000) << "more than the stream asks for";
    }
}

// A server that takes connections but does not answer holds m_Init no
// longer than its probe's bound (about 2 s in all); thawed, it is used
// once the background has opened the stream.
TEST_F(StreamTest, InitOnAServerThatDoesNotAnswerReturnsWithinItsBound) {
    m_Dispose();
    server.Freeze();
    watchdog.Arm("m_Init on a stopped server", Seconds(10));
    const Seconds init = Timed([] { m_Init(); });
    watchdog.Disarm();
    server.Thaw();
    std::printf("m_Init on a stopped server: %.2f s\n", init.count());
    EXPECT_LT(init.count(), 2.5);
    ASSERT_TRUE(StartsPlayAgain()) << "the thawed server is never used";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    EXPECT_GE(Play(Sine(0.5)), 0) << "the thawed server is used";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "not heard";
}

// A start on a server stopped a moment ago is committed and returns at
// once; once the stall shows (half a second with nothing asked), starts
// fail at once, holding nothing; once the server plays again, so do they.
TEST_F(StreamTest, AStalledServerCostsAStartNoWait) {
    const auto file = Sine(0.3);
    ASSERT_GE(Play(file), 0);  // stored, and the stream known to play
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    server.Freeze();
    auto began = Clock::now();
    const int32_t during = Play(file);
    EXPECT_LT(Seconds(Clock::now() - began).count(), 0.5) << "the start waited on the stopped server";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    began = Clock::now();
    EXPECT_EQ(Play(file), -1) << "nothing can be heard while the server is stopped";
    EXPECT_LT(Seconds(Clock::now() - began).count(), 0.5) << "the refused start waited on the stopped server";
    server.Thaw();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (during >= 0) {
        testwait::PollUntil("the start made while stopped ended", Seconds(3.0),
                            [&] { return m_GetState(during) != 1; }, std::chrono::milliseconds(5));
        EXPECT_EQ(m_GetState(during), 0) << "the start made while stopped never ended";
    }
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    for (int i = 0; i < 3; ++i) {
        const int32_t c = Play(file);
        ASSERT_GE(c, 0) << "start " << i << " after the thaw";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(m_Stop(c), 0);
    }
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "not heard";
}

// A stopped server cannot pile up starts: once the stream has stalled,
// starts fail at once and hold nothing; the first after the server plays
// again is heard.
TEST_F(StreamTest, StartsOnAStalledServerFailAtOnceAndHoldNothing) {
    const auto file = Sine(0.3);
    ASSERT_GE(Play(file), 0);  // playing: the stream is not corked
    const int threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
    server.Freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the stall shows
    double longest = 0;
    for (int i = 0; i < 10; ++i) {
        const auto began = Clock::now();
        EXPECT_EQ(Play(file), -1) << "start " << i << " while the server is stopped";
        longest = std::max(longest, Seconds(Clock::now() - began).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int threadsAfter = Entries("/proc/self/task"), descriptorsAfter = Entries("/proc/self/fd");
    server.Thaw();
    std::printf("stalled server: 10 starts, the longest %.1f ms; threads %d -> %d, descriptors %d -> %d\n",
                longest * 1000, threads, threadsAfter, descriptors, descriptorsAfter);
    EXPECT_LT(longest, 0.1) << "a start waited on the stalled server";
    EXPECT_LE(threadsAfter, threads);
    EXPECT_LE(descriptorsAfter, descriptors);
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(Play(file), 0) << "the first start after the server plays again";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "not heard";
}

// With nothing to play for a while the stream is corked (no wake-ups, and
// the server's sink may suspend); the next start uncorks it and is heard.
TEST_F(StreamTest, AnIdleStreamIsCorkedAndTheNextStartIsHeard) {
    const auto file = Sine(0.2);
    ASSERT_GE(Play(file), 0);
    EXPECT_EQ(server.CorkedStreams(), 0) << "corked while it plays";
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(server.CorkedStreams(), 1) << "still running seconds after the last sound";
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const auto began = Clock::now();
    EXPECT_GE(Play(file), 0);
    const Seconds took = Clock::now() - began;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.CorkedStreams(), 0);
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), kAudible), 0) << "the start after the rest was not heard";
    std::printf("a start on the corked stream returned after %.1f ms\n", took.count() * 1000);
}

// A user picks another output while a sound plays: the stream follows the
// new default within a second, and the channel plays on.
TEST_F(StreamTest, TheStreamFollowsANewDefaultSink) {
    ASSERT_TRUE(server.AddSink("other"));
    const int32_t c = Play(Sine(4.0));
    ASSERT_GE(c, 0);
    auto there = server.Record("other");
    ASSERT_TRUE(there);
    ASSERT_TRUE(server.MakeDefault("other"));
    const auto changed = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_GetState(c), 1) << "the channel plays on";
    const auto samples = there->samplesUntilNow();
    const long onset = soundserver::FirstAbove(samples, kAudible);
    ASSERT_GE(onset, 0) << "nothing reached the new default sink";
    const double after = static_cast<double>(onset) / kRate - Seconds(changed - there->began()).count();
    // Roughly: the recorder may have taken a few milliseconds before it was listed.
    std::printf("heard on the new default sink %.0f ms after the change\n", after * 1000);
    EXPECT_LT(after, 1.0);
}

}  // namespace
}  // namespace e2e

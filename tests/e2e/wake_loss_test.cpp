// Starts that wake a resting stream, and the server ending that stream, at
// the same moments and from several threads. The two roads take the
// waker's, the stream's, the mixer's and the output's locks; taken in
// different orders they deadlock only when they meet at the wrong moment,
// so this also runs in the thread sanitizer's stage, which reports an
// inversion whether or not the deadlock happens, and in the checking builds,
// which abort on a lock taken out of its order.
#include <atomic>
#include <thread>
#include <vector>

#include "call_watch.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 4;
constexpr int kHosts = 4;
constexpr int kStartsEach = 6;
// Longer than the stream's idle time before it rests.
constexpr auto kIdle = 2500ms;

class WakeAndLossTest : public ServerTest {};

TEST_F(WakeAndLossTest, StartsThatWakeTheStreamMeetItsLossWithoutDeadlock) {
    const auto file = Sine(0.05, 440.0, 0.1);
    ASSERT_TRUE(StartsPlayAgain()) << "the stream never opened";
    // The sanitizers slow every call; the bound catches a deadlock, not a slow call.
    CallWatch watch(kHosts + 1, Seconds(20));
    int wokenStarts = 0, kills = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::this_thread::sleep_for(kIdle);
        std::atomic<bool> go{false};
        std::atomic<int> played{0};
        std::vector<std::thread> hosts;
        for (int h = 0; h < kHosts; ++h) {
            hosts.emplace_back([&, h] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < kStartsEach; ++i) {
                    const int32_t c = watch.Run(h, "m_Play", [&] { return m_Play(file.wstring().c_str(), 4, 0); });
                    if (c >= 0) {
                        played.fetch_add(1);
                        watch.Run(h, "m_GetState", [&] { return m_GetState(c); });
                        if (i % 2) watch.Run(h, "m_Stop", [&] { return m_Stop(c); });
                    }
                    watch.Run(h, "m_GetState(-1)", [&] { return m_GetState(kAllChannels); });
                }
            });
        }
        // The first starts wake the resting stream while the server ends it.
        go.store(true);
        for (int k = 0; k < 2; ++k) {
            if (server.KillStream("chanplay")) ++kills;
            std::this_thread::sleep_for(30ms);
        }
        for (auto &t : hosts) t.join();
        wokenStarts += played.load();
        ASSERT_TRUE(StartsPlayAgain()) << "round " << round << ": the stream was not opened again";
    }
    std::printf("%d starts played and %d streams ended by the server in %d rounds; longest call %.1f ms (%s)\n",
                wokenStarts, kills, kRounds, watch.longest().count() * 1e3, watch.longestWhat().c_str());
    EXPECT_GE(kills, kRounds) << "the server never ended a stream of ours: the loss was not driven";
    EXPECT_GT(wokenStarts, 0) << "no start played: the waking was not driven";

    // Afterwards the library plays, and is heard.
    auto recording = server.Record();
    ASSERT_TRUE(recording);
    const int32_t c = Play(Sine(0.5));
    ASSERT_GE(c, 0);
    std::this_thread::sleep_for(800ms);
    EXPECT_GE(soundserver::FirstAbove(recording->samplesUntilNow(), 1e-3f), 0) << "nothing heard after the rounds";
}

}  // namespace
}  // namespace e2e

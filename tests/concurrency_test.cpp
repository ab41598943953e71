// Calls from several threads at once. Also built and run under ThreadSanitizer.
#include <thread>

#include "player_fixture.h"

namespace testgraph {
namespace {

using ConcurrencyTest = PlayerTest;

TEST_F(ConcurrencyTest, StopFromAnotherThreadDuringTheStartupWaitIsRefused) {
    Graph &other = Occupy(4);
    // 99 is no result of m_Stop, so a stop that never ran cannot pass for a refusal.
    std::atomic<int> seenBusy{0}, stopResult{99};
    std::atomic<bool> fired{false};
    Script slow;
    slow.pausedPollsAfterRun = 50;
    // The first state query of the new graph comes from the start-up wait.
    slow.onGetState = [&] {
        // The start-up wait polls many times; the exchange lets only the first query launch a
        // stopper.
        if (fired.exchange(true)) return;
        seenBusy = g_playBusy.load();
        std::thread stopper([&] { stopResult = m_Stop(kAllChannels); });
        // The start holds the table during this query, so the join returns only because m_Stop
        // gives up on the busy flag instead of waiting for the lock.
        stopper.join();
    };
    media.Queue(slow);
    std::thread player([&] { EXPECT_EQ(m_Play(L"slow.wav", 16, 0), 0); });
    player.join();
    // Graph 0 is the one Occupy made for channel 4; graph 1 belongs to the start.
    media.graph(1).OnGetState(nullptr);  // the hook's captures end with this test
    EXPECT_TRUE(fired.load());
    EXPECT_EQ(seenBusy.load(), 1);
    EXPECT_EQ(stopResult.load(), -2);
    EXPECT_EQ(other.stopCalls(), 0);
    EXPECT_EQ(m_GetState(4), 1);
    EXPECT_EQ(m_GetState(0), 1);
    EXPECT_EQ(g_playBusy.load(), 0);
}

TEST_F(ConcurrencyTest, StopsHammeringAStartNeverReachItsGraphs) {
    std::atomic<std::thread::id> playerThread{};
    std::atomic<int> intrusions{0};
    Script script;
    // A stop from another thread while a start works would be an interleaving.
    script.onStop = [&] {
        // The start's own thread may stop graphs while the flag is set; only another thread doing
        // so counts.
        if (g_playBusy.load() && std::this_thread::get_id() != playerThread.load()) ++intrusions;
    };
    script.pausedPollsAfterRun = 20;
    media.SetDefaults(script);
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, stopped{0}, wrong{0};
    std::vector<std::thread> stoppers;
    for (int t = 0; t < 3; ++t) {
        stoppers.emplace_back([&, t] {
            // The stoppers begin at -1, 0 and 1. Adding 2 modulo 8 takes the first through -1, 1,
            // 3, 5, 7, 1, so it stops all channels just once, while the second walks the even
            // channels.
            int32_t channel = t - 1;
            while (!done.load()) {
                int32_t r = m_Stop(channel);
                if (r == -2)
                    ++refused;
                else if (r == 0)
                    ++stopped;
                else
                    ++wrong;
                if (m_GetState(channel) < 0) ++wrong;
                channel = (channel + 2) % kChannelCount;
            }
        });
    }
    std::thread player([&] {
        playerThread = std::this_thread::get_id();
        for (int i = 0; i < 300; ++i) {
            int32_t c = m_Play(L"x.wav", 16, 0);
            // -1 is allowed, as a start may fail; the volume call after it is then made with -1
            // too, and its result is not checked.
            if (c < -1 || c >= kChannelCount) ++wrong;
            m_Volume(c, 8);
        }
    });
    player.join();
    done = true;
    for (auto &t : stoppers) t.join();
    // The default script's onStop refers to this test's locals, so later graphs must not receive
    // it.
    media.SetDefaults({});
    EXPECT_EQ(intrusions.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(stopped.load(), 0);
    // Stops and releases what the last starts left playing, so any reference still outstanding was
    // lost by one of the racing calls.
    m_Dispose();
    EXPECT_EQ(media.outstanding(), 0);
    m_Init();
}

}  // namespace
}  // namespace testgraph

// Stops from other threads while a start is under way: refused, and they
// change nothing. Also built and run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "player_fixture.h"
#include "poll_until.h"

namespace testgraph {
namespace {

using ConcurrencyTest = PlayerTest;

TEST_F(ConcurrencyTest, StopFromAnotherThreadDuringTheStartupWaitIsRefused) {
    Graph &other = Occupy(4);
    std::atomic<int> seenBusy{0}, stopResult{99};
    std::atomic<bool> fired{false};
    Script slow;
    slow.pausedPollsAfterRun = 50;
    // The first state query of the new graph comes from the start-up wait.
    slow.onGetState = [&] {
        if (fired.exchange(true)) return;
        seenBusy = g_playBusy.load();
        std::thread stopper([&] { stopResult = m_Stop(kAllChannels); });
        stopper.join();
    };
    media.Queue(slow);
    std::thread player([&] { EXPECT_EQ(m_Play(L"slow.wav", 16, 0), 0); });
    player.join();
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
        if (g_playBusy.load() && std::this_thread::get_id() != playerThread.load()) ++intrusions;
    };
    script.pausedPollsAfterRun = 20;
    media.SetDefaults(script);
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, stopped{0}, wrong{0};
    std::vector<std::thread> stoppers;
    for (int t = 0; t < 3; ++t) {
        stoppers.emplace_back([&, t] {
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
            if (c < -1 || c >= kChannelCount) ++wrong;
            m_Volume(c, 8);
        }
    });
    player.join();
    // Starts back to back may leave a stopper nothing but refusals; with the
    // starts over, its stops must act.
    testwait::PollUntil("a stop that acted", std::chrono::seconds(10), [&] { return stopped.load() > 0; },
                        testwait::kYieldOnly);
    done = true;
    for (auto &t : stoppers) t.join();
    media.SetDefaults({});
    EXPECT_EQ(intrusions.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(stopped.load(), 0);
    m_Dispose();
    EXPECT_EQ(media.outstanding(), 0);
    m_Init();
}

// What a stop could have changed: the table, the references given back, the
// graphs told to stop.
struct Seen {
    ChannelTable table;
    int outstanding;
    int stops;

    bool operator==(const Seen &o) const {
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (table.graph[c] != o.table.graph[c] || table.control[c] != o.table.control[c] ||
                table.audio[c] != o.table.audio[c] || table.seeking[c] != o.table.seeking[c])
                return false;
        return outstanding == o.outstanding && stops == o.stops;
    }
};

// Holds each start inside its work while stoppers call: a stop that began
// and returned while the hold was open overlapped that start for certain.
TEST_F(ConcurrencyTest, EveryStopDuringAStartIsRefusedAndChangesNothing) {
    constexpr int kStarts = 40, kStoppers = 3, kStopsEachPerHold = 3;
    std::atomic<std::thread::id> playerThread{};
    std::atomic<int> window{0};  // odd while a start is held
    std::atomic<int> insideStops[kStoppers] = {};
    std::atomic<int> refusedInside{0}, actedInside{0}, stoppedOutside{0}, wrongOutside{0};
    std::atomic<bool> done{false};
    int startNo = 0, heldFor = -1, holds = 0, changed = 0, stalled = 0;  // the player thread's own

    auto look = [&] {
        Seen seen{Channels(), media.outstanding(), 0};  // under the table's lock, in a state query
        for (size_t i = 0; i < media.graphCount(); ++i) seen.stops += media.graph(i).stopCalls();
        return seen;
    };
    Script script;
    script.runningPollsAfterStop = 3;
    // Runs in every state query; holds only in the player thread, once per start.
    script.onGetState = [&] {
        if (std::this_thread::get_id() != playerThread.load() || heldFor == startNo || stalled) return;
        heldFor = startNo;
        // A stop that acted before this start gives back what it took once
        // it has let the table go, maybe only now: that is not a change.
        AwaitTakenRefs();
        const Seen before = look();
        int base[kStoppers];
        for (int t = 0; t < kStoppers; ++t) base[t] = insideStops[t].load();
        window.fetch_add(1);
        const auto stopsInside = [&] {
            for (int t = 0; t < kStoppers; ++t)
                if (insideStops[t].load() - base[t] < kStopsEachPerHold) return false;
            return true;
        };
        if (!testwait::PollUntil("every stopper's stops", std::chrono::seconds(10), stopsInside, testwait::kYieldOnly))
            ++stalled;
        window.fetch_add(1);
        if (!(look() == before)) ++changed;
        ++holds;
    };
    media.SetDefaults(script);

    std::vector<std::thread> stoppers;
    for (int t = 0; t < kStoppers; ++t) {
        stoppers.emplace_back([&, t] {
            const int32_t channels[] = {kAllChannels, 0, 3, 7, 8, INT32_MIN};
            for (size_t n = static_cast<size_t>(t); !done.load(); ++n) {
                const int32_t channel = channels[n % 6];
                const int before = window.load();
                const int32_t r = m_Stop(channel);
                if ((before & 1) && window.load() == before) {
                    ++insideStops[t];
                    ++(r == -2 ? refusedInside : actedInside);
                } else if (r == 0) {
                    ++stoppedOutside;
                } else if (r != -2 && !(r == -1 && channel != kAllChannels && !IsChannel(channel))) {
                    ++wrongOutside;
                }
            }
        });
    }
    int started = 0;
    std::thread player([&] {
        playerThread = std::this_thread::get_id();
        for (int i = 0; i < kStarts; ++i) {
            ++startNo;
            const int32_t c = m_Play(L"x.wav", 16, 0);
            EXPECT_GE(c, -1);
            EXPECT_LT(c, kChannelCount);
            if (c >= 0) ++started;
        }
    });
    player.join();
    done = true;
    for (auto &t : stoppers) t.join();
    for (size_t i = 0; i < media.graphCount(); ++i) media.graph(i).OnGetState(nullptr);
    media.SetDefaults({});

    EXPECT_EQ(stalled, 0);
    EXPECT_GE(holds, started) << "every start that played was held";
    EXPECT_GT(holds, 0);
    EXPECT_EQ(actedInside.load(), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_GE(refusedInside.load(), holds * kStoppers * kStopsEachPerHold);
    EXPECT_EQ(wrongOutside.load(), 0);
    EXPECT_GT(stoppedOutside.load(), 0) << "between starts the stops did their work";
}

}  // namespace
}  // namespace testgraph

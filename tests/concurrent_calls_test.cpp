// All six calls from several threads at once, the table checked whole
// throughout. Also built and run under ThreadSanitizer.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player_fixture.h"

namespace testgraph {
namespace {

using ConcurrencyTest = PlayerTest;

// Says what is wrong with the table, if anything. Holds the library's lock,
// so no call is half done.
std::string BrokenTable(const TestMedia &media) {
    std::lock_guard lock(g_tableLock);
    // The cursor must name a real channel even on an empty table, so it is checked before any
    // references.
    if (!IsChannel(g_playCursor)) return "play cursor " + std::to_string(g_playCursor);
    std::set<Graph *> seen;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const ChannelTable &table = Channels();
        // The order must match the numbering of Ref, because kind indexes this array and is also
        // cast to Ref below. It is also the order in which a channel is filled, so a partly filled
        // one holds a prefix.
        const IUnknown *refs[kRefKinds] = {table.graph[c], table.control[c], table.audio[c], table.seeking[c]};
        int held = 0;
        while (held < kRefKinds && refs[held]) ++held;
        const std::string where = "channel " + std::to_string(c) + ": ";
        // With graph and audio set but control empty, held is 1 and the audio reference at kind 2
        // is reported.
        for (int kind = held; kind < kRefKinds; ++kind)
            if (refs[kind]) return where + "a reference after an empty one";
        if (held == 0) continue;
        Graph *graph = media.GraphOf(refs[0]);
        if (!graph) return where + "a reference of no graph";
        for (int kind = 0; kind < held; ++kind) {
            if (media.GraphOf(refs[kind]) != graph) return where + "references of different graphs";
            if (graph->released(Ref(kind)) != 0) return where + "holds a reference already given back";
        }
        // insert gives false in second when an earlier channel already put this graph in the set.
        if (!seen.insert(graph).second) return where + "its graph is on another channel too";
    }
    return {};
}

// The header promises that every call may come from any thread.
TEST_F(ConcurrencyTest, AllSixCallsFromSeveralThreadsKeepTheTableWhole) {
    // A few extra polls after run and after stop keep starts and stops unfinished for longer,
    // giving the other threads more chances to cut in.
    Script script;
    script.pausedPollsAfterRun = 2;
    script.runningPollsAfterStop = 2;
    media.SetDefaults(script);
    Script unplayable;
    unplayable.renderResult = VFW_E_CANNOT_RENDER;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, cycles{0}, checks{0};
    std::mutex brokenLock;
    std::string broken;

    std::vector<std::thread> players;
    for (int p = 0; p < 2; ++p) {
        players.emplace_back([&, p] {
            const int32_t steps[] = {16, 8, 0, 100, -3, 17};
            // Until the lifecycle and the checks have had their turns too.
            for (int i = 0; i < 300 || cycles.load() < 100 || checks.load() < 100; ++i) {
                // The offset p keeps the players on different steps in the same round: at i = 0
                // one passes 16, the other 8.
                const int32_t step = steps[(i + p) % 6];
                const wchar_t *path = i % 23 == 5 ? nullptr : L"x.wav";
                // The queue is shared, so the other player's start may be the one that takes the
                // unplayable script. That is why the check below accepts -1 from any start with a
                // nonzero step.
                if (i % 11 == 3) media.Queue(unplayable);
                const int32_t r = m_Play(path, step, 0);
                // Step 0 is judged first and must give 0 even with a null path: at i = 74 the
                // first player passes both, since 74 % 23 is 5 and steps[74 % 6] is 0.
                if (step == 0 ? r != 0 : !path ? r != -1 : (r < -1 || r >= kChannelCount)) ++wrong;
            }
        });
    }
    std::vector<std::thread> others;
    others.emplace_back([&] {
        // Runs through -1 to 8 and round again; 8 is one past the last channel and must be
        // refused.
        for (int32_t channel = kAllChannels; !done.load(); channel = channel == 8 ? kAllChannels : channel + 1) {
            const int32_t r = m_Stop(channel);
            // Busy is accepted for channel 8 too, because m_Stop looks at the busy flag before it
            // checks the channel.
            if (r != -2 && r != (channel == 8 ? -1 : 0)) ++wrong;
        }
    });
    others.emplace_back([&] {
        for (int32_t channel = kAllChannels; !done.load(); channel = channel == 8 ? kAllChannels : channel + 1) {
            const int32_t state = m_GetState(channel);
            if (channel == 8 ? state != -1 : (state != 0 && state != 1)) ++wrong;
            // Whether the channel plays at this moment is up to the other threads, so both failure
            // and success are right.
            const int32_t volume = m_Volume(channel, 8);
            if (volume != -1 && volume != 0) ++wrong;
        }
    });
    others.emplace_back([&] {
        while (!done.load()) {
            // Both calls stay on this one thread because COM initialisations are counted per
            // thread, and only the thread that made one can undo it.
            m_Dispose();
            m_Init();
            ++cycles;
            std::this_thread::yield();
        }
    });
    others.emplace_back([&] {
        while (!done.load()) {
            std::string why = BrokenTable(media);
            ++checks;
            if (!why.empty()) {
                std::lock_guard l(brokenLock);
                // Keeps the first fault found, as later ones may only follow from it.
                if (broken.empty()) broken = why;
            }
            std::this_thread::yield();
        }
    });
    // The players must be joined before done is set: they loop until cycles and checks reach 100,
    // which the other threads stop raising once done is true.
    for (auto &t : players) t.join();
    done = true;
    for (auto &t : others) t.join();
    media.SetDefaults({});

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(broken, "");
    EXPECT_GT(cycles.load(), 0);
    EXPECT_GT(checks.load(), 0);
    // Checked once more with all threads joined, before m_Dispose empties the table and leaves
    // nothing to find.
    EXPECT_EQ(BrokenTable(media), "");
    m_Dispose();
    EXPECT_EQ(media.outstanding(), 0);
    std::string why;
    // A total of 0 outstanding could hide one reference released twice and another never; this
    // looks at each one.
    EXPECT_TRUE(media.AllReleasedOnce(&why)) << why;
    m_Init();
}

}  // namespace
}  // namespace testgraph

/*
 * Checks how m_Stop, m_Dispose and m_Volume act on channels that are playing, partly filled, empty
 * or out of range. Tests fill channels through the fixture, make the call, then read the graph's
 * own counters and the media layer's count of references still held. HeldStart keeps a start in
 * progress, which shows the difference between the two ways of ending playback: m_Stop refuses at
 * once, while m_Dispose waits. Tests that dispose call m_Init again before they end, since the
 * fixture disposes once more.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "player_fixture.h"

namespace testgraph {
namespace {

using StopTest = PlayerTest;

TEST_F(StopTest, ResultsByChannel) {
    struct Case {
        int32_t channel;
        // Stopping an empty channel is a success, so all of 0 to 7 give 0, as does -1 for every
        // channel; other numbers give -1.
        int32_t result;
    } cases[] = {{-1, 0}, {0, 0}, {3, 0}, {7, 0}, {8, -1}, {-2, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
    for (const Case &k : cases) {
        TestMedia::ResetExitHooks();
        EXPECT_EQ(m_Stop(k.channel), k.result) << k.channel;
        EXPECT_GE(TestMedia::exitHooks(), 1) << k.channel;
    }
}

TEST_F(StopTest, OneChannelIsStoppedAndFreed) {
    Graph &three = Occupy(3);
    Graph &four = Occupy(4);
    EXPECT_EQ(m_Stop(3), 0);
    EXPECT_TRUE(Free(3));
    EXPECT_EQ(three.stopCalls(), 1);
    EXPECT_EQ(three.state(), State_Stopped);
    // Exactly one release per kind of reference: zero would be a leak, two would give back a
    // reference the channel no longer owns.
    for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(three.released(Ref(kind)), 1);
    EXPECT_EQ(four.stopCalls(), 0);
    EXPECT_EQ(m_GetState(4), 1);
}

// With only the graph there is no control interface to stop through, yet the channel must still be
// freed and its one reference released.
TEST_F(StopTest, PartlyFilledChannelIsFreedWithoutStop) {
    Graph &g = Occupy(2, {}, false, 1);
    EXPECT_EQ(m_Stop(2), 0);
    EXPECT_TRUE(Free(2));
    EXPECT_EQ(g.stopCalls(), 0);
    EXPECT_EQ(g.released(kGraph), 1);
}

TEST_F(StopTest, AllStopsEveryChannel) {
    Graph &one = Occupy(1);
    Graph &six = Occupy(6);
    Occupy(3, {}, false, 2);
    // Makes sure something is playing first, so that the 0 at the end is the work of the stop.
    ASSERT_EQ(m_GetState(kAllChannels), 1);
    EXPECT_EQ(m_Stop(kAllChannels), 0);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c)) << c;
    EXPECT_EQ(one.stopCalls(), 1);
    EXPECT_EQ(six.stopCalls(), 1);
    EXPECT_EQ(media.outstanding(), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);
}

TEST_F(StopTest, WaitsUntilTheGraphStopsRunning) {
    Script slow;
    slow.runningPollsAfterStop = 7;
    Graph &g = Occupy(5, slow);
    // Counted as a difference, so that state queries made before the stop don't matter.
    int before = g.getStateCalls();
    EXPECT_EQ(m_Stop(5), 0);
    EXPECT_EQ(g.getStateCalls() - before, 8) << "seven polls still running, then stopped";
    EXPECT_TRUE(Free(5));
}

// While a start is held, m_Stop gives -2 whatever the channel. Even 8 gives -2 rather than -1, so
// the refusal comes before the range check.
TEST_F(StopTest, RefusedWhileAStartIsInProgress) {
    Graph &g = Occupy(2);
    {
        HeldStart start(media);
        ASSERT_TRUE(start.held());
        for (int32_t channel : {-1, 2, 8}) {
            TestMedia::ResetExitHooks();
            // From another thread again, so that a stop that waits for the start fails rather than hangs.
            auto stop = std::async(std::launch::async, [channel] { return m_Stop(channel); });
            if (stop.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << "m_Stop(" << channel << ") waited for the start";
                // Lets the start go so that a waiting stop can return; without this, the get below
                // would block for good.
                start.Finish();
            }
            EXPECT_EQ(stop.get(), -2) << channel;
            EXPECT_GE(TestMedia::exitHooks(), 1);
        }
        EXPECT_EQ(start.Finish(), 0);
    }
    // The refused stops must have left channel 2 untouched and still playing.
    EXPECT_FALSE(Free(2));
    EXPECT_EQ(g.stopCalls(), 0);
    EXPECT_EQ(m_GetState(2), 1);
    EXPECT_EQ(m_GetState(0), 1) << "the start went on unhindered";
    EXPECT_EQ(m_Stop(2), 0) << "with the start over, stops act again";
    EXPECT_TRUE(Free(2));
}

TEST_F(StopTest, DisposeStopsAndGivesBackEverything) {
    Graph &g = Occupy(0);
    Occupy(7, {}, true, 2);
    m_Dispose();
    EXPECT_EQ(g.stopCalls(), 1);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c));
    EXPECT_EQ(media.outstanding(), 0);
    void *ref = nullptr;
    // Creating an object fails with this code only when COM is not initialised on the thread,
    // which shows that m_Dispose undid the initialisation as well as freeing the channels.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref), CO_E_NOTINITIALIZED);
    m_Init();  // for the fixture's own dispose
}

TEST_F(StopTest, DisposeOnEmptyTableOnlyUninitialises) {
    m_Dispose();
    EXPECT_EQ(media.createCalls(), 0);
    void *ref = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref), CO_E_NOTINITIALIZED);
    EXPECT_EQ(g_playCursor, 7);
    m_Init();
}

// Unlike m_Stop, m_Dispose may not give up. The held start still finishes with 0, and only then
// are all channels freed, including the one that start has just filled.
TEST_F(StopTest, DisposeWaitsForAStartInProgressThenFreesEveryChannel) {
    Graph &g = Occupy(4);
    HeldStart start(media);
    ASSERT_TRUE(start.held());
    std::atomic<bool> disposed{false};
    std::thread disposer([&] {
        m_Dispose();
        disposed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(disposed.load()) << "returned while a start was in progress";
    EXPECT_EQ(start.Finish(), 0);
    disposer.join();
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c)) << c;
    EXPECT_EQ(g.released(kGraph), 1);
    EXPECT_EQ(media.outstanding(), 0) << "the start's own channel too";
    m_Init();
}

using VolumeTest = PlayerTest;

TEST_F(VolumeTest, PlayingChannelGetsTheLevelOfItsStep) {
    Graph &g = Occupy(3);
    // Levels are in hundredths of a decibel, from 0 for full volume down to -10000 for silence.
    // The middle steps agree with 5000 * log10(step / 16) cut toward zero: step 8 gives -1505.15,
    // so -1505, and step 3 gives -3634.99, so -3634. Steps 99 and 100 lie outside that curve: 99
    // gives full volume and 100 silence, the same as step 0.
    const std::pair<int32_t, LONG> steps[] = {{16, 0}, {8, -1505}, {100, -10000}, {99, 0}, {0, -10000}, {3, -3634}};
    for (auto [step, level] : steps) {
        TestMedia::ResetExitHooks();
        EXPECT_EQ(m_Volume(3, step), 0);
        ASSERT_FALSE(g.volumes().empty());
        EXPECT_EQ(g.volumes().back(), level) << "step " << step;
        EXPECT_GE(TestMedia::exitHooks(), 1);
    }
}

TEST_F(VolumeTest, PassesOnTheRefusalOfTheAudioInterface) {
    Graph &g = Occupy(1);
    g.SetVolumeResult(E_INVALIDARG);
    EXPECT_EQ(m_Volume(1, 8), E_INVALIDARG);
    // S_FALSE is a success code other than 0, so this shows that the result is handed on as it is,
    // not just failures.
    g.SetVolumeResult(S_FALSE);
    EXPECT_EQ(m_Volume(1, 8), S_FALSE);
}

// The header's promise for Linux: whatever the media layer refuses a level
// with reaches the host unchanged and reads as none of the library's own
// results.
TEST_F(VolumeTest, RefusalsOfTheLinuxLayerAreNoneOfTheLibrarysOwnResults) {
    const HRESULT refusals[] = {E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_OUTOFMEMORY, E_INVALIDARG,
                                CLASS_E_NOAGGREGATION, REGDB_E_CLASSNOTREG, CO_E_NOTINITIALIZED,
                                RPC_E_CHANGED_MODE, VFW_E_NOT_FOUND, VFW_E_CANNOT_RENDER, VFW_E_TIMEOUT,
                                VFW_E_UNKNOWN_FILE_TYPE};
    Graph &g = Occupy(5);
    for (HRESULT refusal : refusals) {
        g.SetVolumeResult(refusal);
        const int32_t result = m_Volume(5, 8);
        EXPECT_EQ(result, refusal);
        // Failure codes have the top bit set, so as signed numbers they lie near the bottom of the
        // range: E_NOTIMPL, 0x80004001, is -2147467263. That keeps them far from small results
        // such as -1.
        EXPECT_LT(result, -2000000000) << std::hex << refusal;
        EXPECT_NE(result, CHANPLAY_FAILED);
        EXPECT_NE(result, CHANPLAY_BUSY);
    }
}

// Each channel here misses one condition for playing: wrong state, position 0, position at the
// end, or an interface not there. Channel 7 is empty, and -1, 8 and -2 name no single channel. All
// give the same -1, and no level reaches a graph.
TEST_F(VolumeTest, NothingSetUnlessPlaying) {
    Graph &stopped = Occupy(0, {}, false);
    Graph &paused = Occupy(1);
    paused.SetState(State_Paused);
    Graph &atStart = Occupy(2);
    atStart.SetPositions(0, 100);
    Graph &ended = Occupy(3);
    ended.SetPositions(100, 100);
    Graph &graphOnly = Occupy(4, {}, false, 1);
    Graph &noAudio = Occupy(5, {}, true, 2);
    Graph &noSeeking = Occupy(6, {}, true, 3);
    for (int32_t channel : {0, 1, 2, 3, 4, 5, 6, 7, -1, 8, -2}) {
        TestMedia::ResetExitHooks();
        EXPECT_EQ(m_Volume(channel, 8), -1) << channel;
    }
    for (Graph *g : {&stopped, &paused, &atStart, &ended, &graphOnly, &noAudio, &noSeeking})
        EXPECT_TRUE(g->volumes().empty());
}

TEST_F(VolumeTest, MinusOneIsNotEveryChannel) {
    Graph *graphs[kChannelCount];
    // Every channel is playing, so a level sent to any of them would show.
    for (int32_t c = 0; c < kChannelCount; ++c) graphs[c] = &Occupy(c);
    EXPECT_EQ(m_Volume(kAllChannels, 8), -1);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        EXPECT_TRUE(graphs[c]->volumes().empty()) << c;
        // No graph is even asked for its state: -1 is turned down before any channel is looked at,
        // unlike in m_GetState and m_Stop, where it means all of them.
        EXPECT_EQ(graphs[c]->getStateCalls(), 0) << c;
    }
}

}  // namespace
}  // namespace testgraph

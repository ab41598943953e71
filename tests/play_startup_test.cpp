// A start's wait for its graph to play, and the level it gives the graph
// before and after that wait.
#include <chrono>
#include <utility>
#include <vector>

#include "player_fixture.h"

namespace testgraph {
namespace {

using PlayTest = PlayerTest;

TEST_F(PlayTest, NeverPlayingStartIsSilencedStoppedAndFreed) {
    struct Case {
        const char *name;
        Script script;
    };
    Script paused;
    paused.stateAfterRun = State_Paused;
    Script atStart;
    atStart.current = 0;
    Script ended;
    ended.current = ended.stop = 50;
    for (const Case &k : {Case{"paused", paused}, Case{"at start", atStart}, Case{"ended", ended}}) {
        size_t index = media.graphCount();
        media.Queue(k.script);
        EXPECT_EQ(m_Play(L"never.wav", 16, 0), -1) << k.name;
        Graph &g = media.graph(index);
        EXPECT_EQ(g.volumes(), (std::vector<LONG>{0, -10000})) << k.name << ": the step's level, then silence";
        EXPECT_EQ(g.stopCalls(), 1) << k.name;
        EXPECT_EQ(g.getStateCalls(), 5001) << k.name << ": 5000 tests, one more after the stop";
        EXPECT_TRUE(Free(static_cast<int32_t>(index))) << k.name;
        EXPECT_EQ(g_playBusy.load(), 0);
    }
}

// A sound shorter than the time between two tests of the start-up wait:
// seen running at its start, then at its end. It played, so the start
// succeeds; a graph that shows only its end, or never leaves the start, did
// not show that it played.
TEST_F(PlayTest, AStartThatEndsBetweenTwoTestsIsNotLost) {
    struct Case {
        const char *name;
        LONGLONG firstCurrent;   // what the first test reads
        LONGLONG laterCurrent;   // what every later test reads
        int32_t result;
    };
    const Case cases[] = {
        {"at its start, then ended", 0, 100, 0},
        {"ended from the first test", 100, 100, -1},
        {"never leaves its start", 0, 0, -1},
    };
    for (const Case &k : cases) {
        ResetToLoadState();
        const size_t index = media.graphCount();
        Script shortSound;
        shortSound.current = k.firstCurrent;
        shortSound.stop = 100;
        int tests = 0;
        shortSound.onGetState = [&] {
            if (++tests == 2) media.graph(index).SetPositions(k.laterCurrent, 100);
        };
        media.Queue(shortSound);
        EXPECT_EQ(m_Play(L"short.wav", 16, 0), k.result) << k.name;
        media.graph(index).OnGetState(nullptr);
        m_Stop(kAllChannels);
    }
}

TEST_F(PlayTest, StartThatShowsLateButWithinTheWaitSucceeds) {
    Script late;
    late.pausedPollsAfterRun = 4999;
    media.Queue(late);
    EXPECT_EQ(m_Play(L"late.wav", 4, 0), 0);
    EXPECT_EQ(media.graph(0).getStateCalls(), 5000 + 1) << "the wait, then the volume's own test";
    EXPECT_EQ(media.graph(0).volumes(), (std::vector<LONG>{-3010, -3010}));
}

// Each state query waits up to its timeout for a change under way: a graph
// that takes longer than one query's wait to start still starts, within the
// first few queries.
TEST_F(PlayTest, StartupWaitRidesOnTheStateQueryTimeout) {
    Script slow;
    slow.runTakes = std::chrono::milliseconds(450);
    media.Queue(slow);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Play(L"slow.wav", 16, 0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - began, slow.runTakes);
    EXPECT_LE(media.graph(0).getStateCalls(), 10) << "the wait spun instead of waiting in its queries";
    EXPECT_EQ(m_GetState(0), 1);
}

// The step's level goes to the graph between RenderFile and Run, so that it
// holds from the first sample, and again after the playing test, as m_Volume.
TEST_F(PlayTest, VolumeStepIsAppliedBeforeRunAndAfterThePlayingTest) {
    for (auto [step, level] : {std::pair{16, 0}, {8, -1505}, {-3, -10000}, {100, -10000}, {17, 0}}) {
        size_t index = media.graphCount();
        int32_t c = m_Play(L"a.wav", step, 0);
        ASSERT_GE(c, 0);
        const Graph &g = media.graph(index);
        EXPECT_EQ(g.volumes(), (std::vector<LONG>{level, level})) << step;
        std::vector<Call> order;
        for (const Event &e : g.events())
            if (e.call == Call::Render || e.call == Call::Run || e.call == Call::Volume) order.push_back(e.call);
        EXPECT_EQ(order, (std::vector<Call>{Call::Render, Call::Volume, Call::Run, Call::Volume})) << step;
    }
}

TEST_F(PlayTest, SuccessfulStartIsRunningAndReturnsItsChannelEvenIfVolumeFails) {
    Script refuses;
    refuses.volumeResult = E_FAIL;
    media.Queue(refuses);
    EXPECT_EQ(m_Play(L"a.wav", 8, 0), 0);
    EXPECT_EQ(m_GetState(0), 1);
}

}  // namespace
}  // namespace testgraph

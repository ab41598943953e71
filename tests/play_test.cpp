/*
 * Checks m_Play from the choice of a channel to the return of the last reference. A test queues a
 * Script or fills channels with Occupy, sometimes sets g_playCursor, makes the call, and then
 * reads the player's table and the graph's own record of what it was told. media.graph counts
 * graphs in order of creation while GraphOn goes by channel; the two numbers agree only as long as
 * each start takes the next channel from 0.
 */
#include <chrono>
#include <vector>

#include "player_fixture.h"

namespace testgraph {
namespace {

using PlayTest = PlayerTest;

TEST_F(PlayTest, StartsGoRoundRobinFromLoad) {
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 0);
    EXPECT_EQ(m_Play(L"b.wav", 16, 0), 1);
    EXPECT_EQ(m_Play(L"c.wav", 16, 0), 2);
    EXPECT_EQ(media.graph(1).renderedPath(), L"b.wav");
    EXPECT_EQ(media.graph(0).runCalls(), 1);
    EXPECT_EQ(media.graph(0).volumes(), (std::vector<LONG>{0, 0}));
}

TEST_F(PlayTest, AfterStopAllTheNextStartTakesTheChannelAfterTheLast) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m_Play(L"a.wav", 16, 0), i);
    ASSERT_EQ(m_Stop(kAllChannels), 0);
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 3);
}

TEST_F(PlayTest, FreeChannelsAreSearchedFromTheBase) {
    Occupy(0);
    Occupy(1);
    Occupy(3);
    // Base 0: 0 and 1 are occupied, so 2 is taken. With the cursor at 6 the base is 7, which is
    // free. That start leaves the cursor at 7, so the last one begins at 0 again and gets as far
    // as 4.
    g_playCursor = 7;
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 2);
    g_playCursor = 6;
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 7);
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 4) << "base 0 wraps past the occupied 0, 1, 2 and 3";
}

// With every channel occupied: the channels that are not playing, where the
// search begins, and which one the start must reclaim.
struct ReclaimCase {
    const char *name;
    std::vector<int32_t> notPlaying;
    int32_t cursor;  // the search begins at the channel after it
    int32_t reclaimed;
};

// Traced: cursor 2 puts the base at 3, and with 1 and 5 idle the search passes 3 and 4 and stops
// at 5. Cursor 5 goes 6, 7, 0, 1. In the last case 2 is the eighth channel looked at, so a search
// one short would miss it.
const ReclaimCase kReclaims[] = {
    {"FirstAfterTheBase", {1, 5}, 2, 5},
    {"TheBaseItself", {3, 5}, 2, 3},
    {"BaseSeven", {0, 7}, 6, 7},
    {"WrapsPastSeven", {1}, 5, 1},
    {"OnlyTheChannelBeforeTheBase", {2}, 2, 2},
};

class PlayReclaim : public PlayerTest, public ::testing::WithParamInterface<ReclaimCase> {};

TEST_P(PlayReclaim, TakesTheFirstNonPlayingChannelFromTheBase) {
    const ReclaimCase &k = GetParam();
    Graph *graphs[kChannelCount];
    for (int32_t c = 0; c < kChannelCount; ++c) graphs[c] = &Occupy(c);
    for (size_t i = 0; i < k.notPlaying.size(); ++i) {
        // The idle channels alternate between the two ways of not playing: a running graph whose
        // position has reached its end, and a stopped one. In the case {1, 5}, channel 1 has ended
        // and 5 is stopped.
        if (i % 2 == 0)
            graphs[k.notPlaying[i]]->SetPositions(100, 100);  // ended
        else
            graphs[k.notPlaying[i]]->SetState(State_Stopped);
    }
    g_playCursor = k.cursor;
    EXPECT_EQ(m_Play(L"next.wav", 8, 0), k.reclaimed);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const bool reclaimed = c == k.reclaimed;
        EXPECT_EQ(graphs[c]->stopCalls(), reclaimed ? 1 : 0) << c;
        for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(graphs[c]->released(Ref(kind)), reclaimed ? 1 : 0) << c;
    }
    EXPECT_EQ(GraphOn(k.reclaimed).renderedPath(), L"next.wav");
    EXPECT_EQ(GraphOn(k.reclaimed).volumes(), (std::vector<LONG>{-1505, -1505}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayReclaim, ::testing::ValuesIn(kReclaims),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(PlayTest, AllEightPlayingRefusesAndChangesNothing) {
    Graph *graphs[kChannelCount];
    for (int32_t c = 0; c < kChannelCount; ++c) graphs[c] = &Occupy(c);
    g_playCursor = 4;
    int created = media.createCalls();
    EXPECT_EQ(m_Play(L"ninth.wav", 16, 0), -1);
    EXPECT_EQ(g_playCursor, 5);
    EXPECT_EQ(media.createCalls(), created);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        EXPECT_EQ(&GraphOn(c), graphs[c]);
        EXPECT_EQ(graphs[c]->stopCalls(), 0);
        EXPECT_EQ(graphs[c]->getStateCalls(), 1);
    }
}

struct BuildFailure {
    const char *name;
    Script script;
    int kindsKept;  // references left in the table
};

// Result and emptiness are separate because S_OK without a pointer must count as a failure too.
Script FailCreate(HRESULT hr, bool empty) {
    Script s;
    s.createResult = hr;
    s.createEmpty = empty;
    return s;
}
Script FailQuery(Ref kind, HRESULT hr, bool empty) {
    Script s;
    s.queryResult[kind] = hr;
    s.queryEmpty[kind] = empty;
    return s;
}
Script FailRender(HRESULT hr) {
    Script s;
    s.renderResult = hr;
    return s;
}

// The references are obtained in the order graph, control, audio, seeking, and building stops at
// the first result that is not plain success. The number counts what came before, plus the
// reference that a non-zero success code handed over: ControlFails keeps 1,
// ControlSucceedsWithoutZero keeps 2.
const BuildFailure kBuildFailures[] = {
    {"CreateFails", FailCreate(E_OUTOFMEMORY, false), 0},
    {"CreateGivesNothing", FailCreate(S_OK, true), 0},
    // Success codes other than zero come with a reference, which the table keeps.
    {"CreateSucceedsWithoutZero", FailCreate(S_FALSE, false), 1},
    {"ControlFails", FailQuery(kControl, E_NOINTERFACE, false), 1},
    {"ControlGivesNothing", FailQuery(kControl, S_OK, true), 1},
    {"ControlSucceedsWithoutZero", FailQuery(kControl, S_FALSE, false), 2},
    {"AudioFails", FailQuery(kAudio, E_NOINTERFACE, false), 2},
    {"AudioGivesNothing", FailQuery(kAudio, S_OK, true), 2},
    {"AudioSucceedsWithoutZero", FailQuery(kAudio, VFW_S_STATE_INTERMEDIATE, false), 3},
    {"SeekingFails", FailQuery(kSeeking, E_FAIL, false), 3},
    {"SeekingGivesNothing", FailQuery(kSeeking, S_OK, true), 3},
    {"SeekingSucceedsWithoutZero", FailQuery(kSeeking, S_FALSE, false), 4},
    {"RenderFails", FailRender(VFW_E_CANNOT_RENDER), 4},
    {"RenderSucceedsWithoutZero", FailRender(S_FALSE), 4},
};

class PlayBuildFailure : public PlayerTest, public ::testing::WithParamInterface<BuildFailure> {};

TEST_P(PlayBuildFailure, GivesMinusOneKeepsWhatWasObtainedAndIsReclaimedLater) {
    const BuildFailure &k = GetParam();
    media.Queue(k.script);
    EXPECT_EQ(m_Play(L"bad.wav", 16, 0), -1);
    EXPECT_EQ(g_playBusy.load(), 0);
    IUnknown *held[kRefKinds] = {g_channels.graph[0], g_channels.control[0], g_channels.audio[0],
                                 g_channels.seeking[0]};
    for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(held[kind] != nullptr, kind < k.kindsKept) << kind;
    EXPECT_EQ(media.outstanding(), k.kindsKept);
    if (k.kindsKept > 0) {
        Graph &bad = GraphOn(0);
        EXPECT_EQ(bad.runCalls(), 0);
        EXPECT_EQ(m_GetState(0), 0);
        // Seven more channels play; the eighth start must reclaim the failed one.
        for (int32_t c = 1; c < kChannelCount; ++c) ASSERT_EQ(m_Play(L"ok.wav", 16, 0), c);
        EXPECT_EQ(m_Play(L"ok.wav", 16, 0), 0);
        for (int kind = 0; kind < k.kindsKept; ++kind) EXPECT_EQ(bad.released(Ref(kind)), 1) << kind;
    } else {
        EXPECT_TRUE(Free(0));
        // Channel 0 is free, yet the start goes to 1, since the cursor moved on regardless of the
        // failure.
        EXPECT_EQ(m_Play(L"ok.wav", 16, 0), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PlayBuildFailure, ::testing::ValuesIn(kBuildFailures),
                         [](const auto &p) { return std::string(p.param.name); });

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
        // The next graph's index, read before the start that creates it. Each failed start moves
        // on by one channel, so in this test graph n also belongs to channel n, which the Free
        // check relies on.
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
            // The first query leaves the positions at firstCurrent; the second changes them before
            // its test goes on, so the second and later tests read laterCurrent. In the first case
            // that is 0 of 100, then 100 of 100.
            if (++tests == 2) media.graph(index).SetPositions(k.laterCurrent, 100);
        };
        media.Queue(shortSound);
        EXPECT_EQ(m_Play(L"short.wav", 16, 0), k.result) << k.name;
        // The callback refers to locals of this round, so it is taken off before they go out of
        // scope.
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
    // The two bounds work together: the start took at least the 450 ms, yet in few queries, which
    // is possible only if a query blocks while the graph is changing.
    EXPECT_LE(media.graph(0).getStateCalls(), 10) << "the wait spun instead of waiting in its queries";
    EXPECT_EQ(m_GetState(0), 1);
}

TEST_F(PlayTest, StepZeroTouchesNothing) {
    g_playCursor = 3;
    // The result 0 is also the number of channel 0, so it alone proves nothing; the unmoved cursor
    // and the zero counts show that no start was made.
    EXPECT_EQ(m_Play(L"a.wav", 0, 0), 0);
    EXPECT_EQ(g_playCursor, 3);
    EXPECT_EQ(media.createCalls(), 0);
    EXPECT_EQ(TestMedia::exitHooks(), 0);
    // A null path still gives 0 here, so the step is looked at before the path.
    EXPECT_EQ(m_Play(nullptr, 0, 0), 0);
}

// Like every call with a non-zero step it moves the cursor, and nothing else.
TEST_F(PlayTest, NullPathFailsAndOnlyMovesTheCursor) {
    // Stopped graphs on all channels would each be open to reclaiming. That none is queried,
    // stopped or released shows the null path is refused before the search.
    for (int32_t c = 0; c < kChannelCount; ++c) Occupy(c).SetState(State_Stopped);
    const int created = media.createCalls();
    EXPECT_EQ(m_Play(nullptr, 16, 0), -1);
    EXPECT_GE(TestMedia::exitHooks(), 1);
    EXPECT_EQ(media.createCalls(), created);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        EXPECT_EQ(GraphOn(c).getStateCalls(), 0) << c;
        EXPECT_EQ(GraphOn(c).stopCalls(), 0) << c;
        EXPECT_EQ(GraphOn(c).released(kGraph), 0) << c;
    }
    m_Stop(kAllChannels);
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 1) << "the failed start used up channel 0's turn";
}

// The step's level goes to the graph between RenderFile and Run, so that it
// holds from the first sample, and again after the playing test, as m_Volume.
TEST_F(PlayTest, VolumeStepIsAppliedBeforeRunAndAfterThePlayingTest) {
    // Steps -3 and 100 come out as silence while 17 still plays at full volume. The levels are in
    // hundredths of a decibel: -1505 is -15.05 dB, and -10000 is silence.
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

TEST_F(PlayTest, EveryStartCallsExitHookWhetherItSucceedsOrNot) {
    Script unplayable;
    unplayable.renderResult = VFW_E_CANNOT_RENDER;
    for (bool plays : {true, false}) {
        TestMedia::ResetExitHooks();
        if (!plays) media.Queue(unplayable);
        EXPECT_EQ(m_Play(L"a.wav", 16, 0) >= 0, plays);
        EXPECT_GE(TestMedia::exitHooks(), 1) << plays;
    }
}

TEST_F(PlayTest, LongMixedSequenceGivesBackEveryReference) {
    Script never;
    never.stateAfterRun = State_Paused;
    uint32_t x = 12345;
    // Unsigned arithmetic wraps, and the start value is fixed, so the sequence is the same in each
    // run.
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int i = 0; i < 400; ++i) {
        switch (next() % 8) {
            case 0: media.Queue(FailQuery(Ref(1 + next() % 3), E_FAIL, next() % 2)); break;
            case 1: media.Queue(FailRender(VFW_E_NOT_FOUND)); break;
            case 2: m_Stop(static_cast<int32_t>(next() % 10) - 1); continue;
            case 3:
                // Any graph made so far may be picked, also one whose channel has since been given
                // to another.
                if (media.graphCount() > 0) media.graph(next() % media.graphCount()).SetPositions(100, 100);
                continue;
            case 4: m_Volume(static_cast<int32_t>(next() % 9) - 1, static_cast<int32_t>(next() % 20)); continue;
            default: break;
        }
        // Steps 1 to 16: zero would return without a start.
        int32_t c = m_Play(L"x.wav", 1 + static_cast<int32_t>(next() % 16), 0);
        EXPECT_GE(c, -1);
        EXPECT_LT(c, kChannelCount);
        EXPECT_EQ(g_playBusy.load(), 0);
    }
    m_Dispose();
    // Whatever the 400 rounds left on the channels is let go by m_Dispose, so one reference lost
    // on the way shows here.
    EXPECT_EQ(media.outstanding(), 0);
    m_Init();
}

}  // namespace
}  // namespace testgraph

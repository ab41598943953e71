// Starts whose graph cannot be built: -1, what was obtained kept in the table
// until a later start reclaims it, and every reference given back in the end.
#include <cstdint>
#include <string>

#include "player_fixture.h"

namespace testgraph {
namespace {

using PlayTest = PlayerTest;

struct BuildFailure {
    const char *name;
    Script script;
    // A plain count is enough because references are obtained in the order graph, control, audio,
    // seeking, so those kept are the first ones.
    int kindsKept;  // references left in the table
};

Script FailCreate(HRESULT hr, bool empty) {
    Script s;
    s.createResult = hr;
    // The result and the empty pointer are set separately, so a script can report S_OK and still
    // hand over nothing.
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

// A step passes only with a result of exactly zero and, where it gives a reference, a pointer that
// is not null. Audio answering VFW_S_STATE_INTERMEDIATE thus fails the start, yet graph, control
// and audio are held, which makes 3. Rendering comes after the queries, so its failures keep all
// 4.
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
    const ChannelTable table = TableNow();
    IUnknown *held[kRefKinds] = {table.graph[0], table.control[0], table.audio[0], table.seeking[0]};
    for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(held[kind] != nullptr, kind < k.kindsKept) << kind;
    // Equal totals show that no reference is held outside the table.
    EXPECT_EQ(media.outstanding(), k.kindsKept);
    if (k.kindsKept > 0) {
        Graph &bad = GraphOn(0);
        EXPECT_EQ(bad.runCalls(), 0);
        EXPECT_EQ(m_GetState(0), 0);
        // Seven more channels play; the eighth start must reclaim the failed one.
        for (int32_t c = 1; c < kChannelCount; ++c) ASSERT_EQ(m_Play(L"ok.wav", 16, 0), c);
        // The cursor has come round to 0 and no channel is free. Channel 0 holds a graph that is
        // not playing, so it is reclaimed.
        EXPECT_EQ(m_Play(L"ok.wav", 16, 0), 0);
        for (int kind = 0; kind < k.kindsKept; ++kind) EXPECT_EQ(bad.released(Ref(kind)), 1) << kind;
    } else {
        EXPECT_TRUE(Free(0));
        // Nothing was kept, so channel 0 is free, but the failed start moved the cursor and 1 is
        // next.
        EXPECT_EQ(m_Play(L"ok.wav", 16, 0), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PlayBuildFailure, ::testing::ValuesIn(kBuildFailures),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(PlayTest, EveryStartCallsExitHookWhetherItSucceedsOrNot) {
    Script unplayable;
    unplayable.renderResult = VFW_E_CANNOT_RENDER;
    for (bool plays : {true, false}) {
        // Reset in each round, so that the failing start cannot pass on the hook calls of the
        // successful one.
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
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int i = 0; i < 400; ++i) {
        switch (next() % 8) {
            case 0: media.Queue(FailQuery(Ref(1 + next() % 3), E_FAIL, next() % 2)); break;
            case 1: media.Queue(FailRender(VFW_E_NOT_FOUND)); break;
            // Draws -1 to 8, so numbers beyond both ends of the channel range 0 to 7 are passed
            // too.
            case 2: m_Stop(static_cast<int32_t>(next() % 10) - 1); continue;
            case 3:
                // The count is tested first because a modulo by zero is undefined. Ending a graph
                // lets a later start reclaim its channel.
                if (media.graphCount() > 0) media.graph(next() % media.graphCount()).SetPositions(100, 100);
                continue;
            case 4: m_Volume(static_cast<int32_t>(next() % 9) - 1, static_cast<int32_t>(next() % 20)); continue;
            default: break;
        }
        // Steps run from 1 to 16, never 0, since a start with step 0 returns without trying a
        // channel.
        int32_t c = m_Play(L"x.wav", 1 + static_cast<int32_t>(next() % 16), 0);
        EXPECT_GE(c, -1);
        EXPECT_LT(c, kChannelCount);
        EXPECT_EQ(g_playBusy.load(), 0);
    }
    // Channels may still hold graphs here, so the count has to be zero only after m_Dispose has
    // released them.
    m_Dispose();
    EXPECT_EQ(media.outstanding(), 0);
    m_Init();
}

}  // namespace
}  // namespace testgraph

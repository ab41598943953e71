// Which channel a start takes: round robin from the cursor, a free channel
// from the base, else the first that is not playing; and the calls that only
// move the cursor.
#include <string>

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
    // Stopping frees all three channels but leaves the cursor at 2, so the next start begins at 3
    // and not at the freed channel 0.
    ASSERT_EQ(m_Stop(kAllChannels), 0);
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 3);
}

TEST_F(PlayTest, FreeChannelsAreSearchedFromTheBase) {
    Occupy(0);
    Occupy(1);
    Occupy(3);
    g_playCursor = 7;
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), 2);
    // Cursor 6 gives base 7, which is free and taken at once. That leaves the cursor at 7, so the
    // next search begins at 0.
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

// In the first row cursor 2 gives base 3: channels 3 and 4 play and 5 does not, so 5 is taken
// although 1 would also do. In the last row the search passes 3 to 7, then 0 and 1, and reaches 2
// as the eighth and last channel.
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
        // Alternates the two ways of not playing, so that both must count: in {1, 5} channel 1 has
        // reached its stop position and channel 5 is in the stopped state.
        if (i % 2 == 0)
            graphs[k.notPlaying[i]]->SetPositions(100, 100);  // ended
        else
            graphs[k.notPlaying[i]]->SetState(State_Stopped);
    }
    g_playCursor = k.cursor;
    EXPECT_EQ(m_Play(L"next.wav", 8, 0), k.reclaimed);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const bool reclaimed = c == k.reclaimed;
        // Checked through the saved pointers, because the table now has a new graph on the
        // reclaimed channel. One release of each kind rules out both a leak and a double release.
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
        // One query for each graph: the search asks every channel once and does not go round
        // again.
        EXPECT_EQ(graphs[c]->getStateCalls(), 1);
    }
}

TEST_F(PlayTest, StepZeroTouchesNothing) {
    g_playCursor = 3;
    // Zero is also a valid channel number, so the result alone cannot show that nothing started;
    // the cursor and the counts do.
    EXPECT_EQ(m_Play(L"a.wav", 0, 0), 0);
    EXPECT_EQ(g_playCursor, 3);
    EXPECT_EQ(media.createCalls(), 0);
    EXPECT_EQ(TestMedia::exitHooks(), 0);
    // The step is tested before the path: with a non-zero step a null path gives -1.
    EXPECT_EQ(m_Play(nullptr, 0, 0), 0);
}

// Like every call with a non-zero step it moves the cursor, and nothing else.
TEST_F(PlayTest, NullPathFailsAndOnlyMovesTheCursor) {
    // Every channel is made reclaimable, so that a start which searched before testing the path
    // would show in the counts below.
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

}  // namespace
}  // namespace testgraph

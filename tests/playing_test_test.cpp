/*
 * Checks what m_GetState answers for one channel, for all channels at once and for numbers out of
 * range. A table of graph states and positions fixes the answers, and the later tests count the
 * calls that reach each graph, to show which channels are asked and where the scan ends.
 */
#include "player_fixture.h"

namespace testgraph {
namespace {

struct StateCase {
    const char *name;
    LONG state;
    LONGLONG current;
    LONGLONG stop;
    int32_t one;  // m_GetState(channel)
    int32_t all;  // m_GetState(-1)
};

// A single channel counts as playing when its graph runs, its position is not 0 and lies below the
// stop position: 10 of 100 gives 1, 100 of 100 gives 0. The question for all channels differs in
// one row: position 0 with the stop at 100 gives 0 for the channel but 1 for -1. A negative
// position still counts as playing.
const StateCase kStateCases[] = {
    {"Running", State_Running, 10, 100, 1, 1},
    {"Paused", State_Paused, 10, 100, 0, 0},
    {"Stopped", State_Stopped, 10, 100, 0, 0},
    {"BothPositionsZero", State_Running, 0, 0, 0, 0},
    {"AtStartWithStopAhead", State_Running, 0, 100, 0, 1},
    {"AtEnd", State_Running, 100, 100, 0, 0},
    {"PastEnd", State_Running, 101, 100, 0, 0},
    {"NegativeCurrent", State_Running, -5, 100, 1, 1},
    {"HugePositions", State_Running, INT64_MAX - 1, INT64_MAX, 1, 1},
};

class PlayingTestStates : public PlayerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PlayingTestStates, OneChannelAndEveryChannel) {
    const StateCase &k = GetParam();
    Graph &g = Occupy(4);
    g.SetState(k.state);
    g.SetPositions(k.current, k.stop);
    EXPECT_EQ(m_GetState(4), k.one);
    EXPECT_EQ(m_GetState(kAllChannels), k.all);
    EXPECT_EQ(TestMedia::exitHooks(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, PlayingTestStates, ::testing::ValuesIn(kStateCases),
                         [](const auto &p) { return std::string(p.param.name); });

using PlayingTest_ = PlayerTest;

TEST_F(PlayingTest_, OutOfRangeChannelsGiveMinusOne) {
    Occupy(0);
    // -1 is left out because it asks for every channel; -2 and 8 are the nearest numbers that must
    // fail.
    for (int32_t channel : {8, -2, 9, 1000, INT32_MIN, INT32_MAX}) {
        TestMedia::ResetExitHooks();
        EXPECT_EQ(m_GetState(channel), -1) << channel;
        EXPECT_EQ(TestMedia::exitHooks(), 1);
    }
}

TEST_F(PlayingTest_, EmptyChannelsArePlayingNothing) {
    EXPECT_EQ(m_GetState(0), 0);
    EXPECT_EQ(m_GetState(7), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);
    // One exit hook per call, so the scan over all channels adds one, not one per channel.
    EXPECT_EQ(TestMedia::exitHooks(), 3);
}

TEST_F(PlayingTest_, ChannelWithoutControlOrSeekingIsNotAsked) {
    Graph &noSeek = Occupy(1, {}, true, 3);
    Graph &noControl = Occupy(2, {}, false, 1);
    EXPECT_EQ(m_GetState(1), 0);
    EXPECT_EQ(m_GetState(2), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);
    EXPECT_EQ(noSeek.getStateCalls(), 0);
    EXPECT_EQ(noControl.getStateCalls(), 0);
}

// The graph is asked for its state once, and that answer alone settles the result.
TEST_F(PlayingTest_, NotRunningSkipsThePositionQuery) {
    Graph &g = Occupy(3, {}, false);
    EXPECT_EQ(m_GetState(3), 0);
    EXPECT_EQ(g.getStateCalls(), 1);
    EXPECT_EQ(g.getPositionsCalls(), 0);
}

TEST_F(PlayingTest_, EveryChannelStopsAtTheFirstPlaying) {
    Graph *graphs[kChannelCount];
    for (int32_t c = 0; c < kChannelCount; ++c) {
        graphs[c] = &Occupy(c);
        // Only channels 2 and 5 keep running, so the scan must ask 0, 1 and 2 and never reach 5.
        if (c != 2 && c != 5) graphs[c]->SetState(State_Stopped);
    }
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    for (int32_t c = 0; c <= 2; ++c) EXPECT_EQ(graphs[c]->getStateCalls(), 1) << c;
    EXPECT_EQ(graphs[2]->getPositionsCalls(), 1);
    for (int32_t c = 3; c < kChannelCount; ++c) {
        EXPECT_EQ(graphs[c]->getStateCalls(), 0) << c;
        EXPECT_EQ(graphs[c]->getPositionsCalls(), 0) << c;
    }
}

TEST_F(PlayingTest_, EveryChannelLooksPastChannelsThatEnded) {
    // Neither an ended channel nor one holding only its graph may end the scan before it reaches
    // channel 6.
    Occupy(0).SetPositions(100, 100);
    Occupy(1, {}, false, 1);
    Occupy(6);
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    EXPECT_EQ(m_GetState(0), 0);
    EXPECT_EQ(m_GetState(6), 1);
}

}  // namespace
}  // namespace testgraph

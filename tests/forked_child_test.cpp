// A forked child of a process that uses the library answers every call as
// before m_Init, takes no lock and calls no graph: here the parent holds
// both of the library's locks while it forks, as a thread in a start would,
// so a child that took either would hang.
#include <thread>

#include "test_child.h"
#include "player_fixture.h"

namespace testgraph {
namespace {

using ForkedChildTest = PlayerTest;

enum ChildExit { kAsBeforeInit = 0, kWrongAnswer = 1, kGraphCalled = 2, kTableChanged = 3 };

// Everything a call could have asked of the graphs.
int GraphCalls(TestMedia &media) {
    int calls = media.createCalls();
    for (size_t i = 0; i < media.graphCount(); ++i) {
        const Graph &g = media.graph(i);
        calls += g.getStateCalls() + g.getPositionsCalls() + g.runCalls() + g.stopCalls() + g.renderCalls() +
                 static_cast<int>(g.volumes().size()) + g.released(kGraph) + g.released(kControl) +
                 g.released(kAudio) + g.released(kSeeking);
    }
    return calls;
}

// Each of the six functions, many times, checked against what they answer before m_Init.
ChildExit CallEverything(TestMedia &media) {
    // The parent's thread holds the table's lock, and it is not here to let it go.
    const ChannelTable table = ChannelsUnchecked();
    const int before = GraphCalls(media);
    for (int round = 0; round < 1000; ++round) {
        for (int32_t c = -1; c < kChannelCount; ++c)
            if (m_GetState(c) != 0 || m_Volume(c, 8) != -1 || m_Stop(c) != 0) return kWrongAnswer;
        if (m_GetState(8) != -1 || m_Stop(-2) != -1) return kWrongAnswer;
        if (m_Play(L"child.wav", 16, 0) != -1 || m_Play(L"child.wav", 0, 0) != 0) return kWrongAnswer;
        if (m_Init() != 0) return kWrongAnswer;
        m_Dispose();
    }
    if (GraphCalls(media) != before) return kGraphCalled;
    const ChannelTable after = ChannelsUnchecked();
    for (int32_t c = 0; c < kChannelCount; ++c)
        if (after.graph[c] != table.graph[c] || after.control[c] != table.control[c]) return kTableChanged;
    return kAsBeforeInit;
}

TEST_F(ForkedChildTest, AChildAnswersAsBeforeInitWithoutLocksOrGraphs) {
    Occupy(2);
    Occupy(5);
    ASSERT_EQ(m_GetState(kAllChannels), 1);
    // Another thread holds both locks while the fork happens.
    std::mutex gate;
    gate.lock();
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        std::lock_guard start(g_startLock);
        std::lock_guard table(g_tableLock);
        holding = true;
        std::lock_guard wait(gate);
    });
    while (!holding.load()) std::this_thread::yield();

    const auto child = testchild::Run([&] { _exit(CallEverything(media)); }, std::chrono::seconds(20));
    // A grandchild, forked from a child that never called m_Init itself.
    const auto grandchild = testchild::Run(
        [&] {
            const auto inner = testchild::Run([&] { _exit(CallEverything(media)); }, std::chrono::seconds(20));
            _exit(inner.status < 0 ? 100 : inner.status);
        },
        std::chrono::seconds(30));
    gate.unlock();
    holder.join();

    EXPECT_FALSE(child.hung()) << "a call in the child waited for a lock of the parent's";
    EXPECT_EQ(child.status, kAsBeforeInit) << child.stderrText;
    EXPECT_EQ(grandchild.status, kAsBeforeInit) << grandchild.stderrText;
    // The parent's channels are as they were.
    EXPECT_EQ(m_GetState(2), 1);
    EXPECT_EQ(m_GetState(5), 1);
    EXPECT_EQ(GraphOn(2).stopCalls(), 0);
}

}  // namespace
}  // namespace testgraph

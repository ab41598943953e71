// Stops of streaming sounds through the server: a pipeline's teardown may
// take tens of milliseconds, and no call waits for it, neither the stop
// nor a poller on another thread; m_Dispose still ends every pipeline.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "built_elements.h"
#include "server_fixture.h"
#include "slow_teardown.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// A stop returns within 5 ms of its call; the margin is for a loaded machine.
constexpr Seconds kStopBound{0.020};

class StopTeardownTest : public ServerTest {
protected:
    // Short files, streamed: the store would hold them.
    media::gst::StreamEverySound streamed;

    void SetUp() override {
        ServerTest::SetUp();
        output = std::make_unique<PipelinesSince>();
    }

    // Eight sounds of `file` playing, one on each channel.
    static void PlayEight(const std::filesystem::path &file) {
        for (int i = 0; i < 8; ++i) ASSERT_GE(m_Play(file.wstring().c_str(), 16, 0), 0) << "start " << i;
        ASSERT_EQ(m_GetState(-1), 1);
    }

    std::unique_ptr<PipelinesSince> output;
};

// A thread asking every channel's state as fast as it can, keeping its
// longest call; polling before the stop begins, ended after it.
class Poller {
public:
    Poller()
        : thread_([this] {
              while (!done_.load()) {
                  const auto began = Clock::now();
                  m_GetState(-1);
                  longest_ = std::max(longest_, Seconds(Clock::now() - began));
                  calls_.fetch_add(1);
              }
          }) {
        while (calls_.load() < 10) std::this_thread::yield();
    }
    ~Poller() { Stop(); }
    // Its longest call, once it has stopped.
    Seconds Stop() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> calls_{0};
    Seconds longest_{0};
    std::thread thread_;
};

// Sounds still heard when stopped fade out first; sounds that ended have
// nothing left to fade, and their pipelines can come to rest at once. The
// slow teardowns are what a loaded machine gives.
struct Case {
    const char *name;
    double seconds;
    bool ended;  // stopped once every sound has played to its end
    milliseconds teardown;  // added to each pipeline's change to NULL
};
constexpr Case kCases[] = {
    {"playing", 2.0, false, milliseconds(0)},
    {"ended", 0.1, true, milliseconds(0)},
    {"playing, slow teardowns", 2.0, false, milliseconds(30)},
    {"ended, slow teardowns", 0.1, true, milliseconds(30)},
};

// Rounds, so that stops find pipelines both new and kept from the round before.
TEST_F(StopTeardownTest, StoppingEightStreamingSoundsReturnsAtOnceAndNoPollWaits) {
    for (const Case &c : kCases) {
        const SlowTeardowns slow(c.teardown);
        const auto file = Sine(c.seconds);
        for (int round = 0; round < 3; ++round) {
            ASSERT_NO_FATAL_FAILURE(PlayEight(file));
            std::this_thread::sleep_for(milliseconds(50));
            if (c.ended) {
                ASSERT_TRUE(testwait::PollUntil("every sound ended", Seconds(5), [] { return m_GetState(-1) == 0; }))
                    << c.name;
            }
            Poller poller;
            const auto began = Clock::now();
            EXPECT_EQ(m_Stop(-1), 0);
            const Seconds stop = Clock::now() - began;
            const Seconds poll = poller.Stop();
            std::printf("%s, round %d: m_Stop(-1) %.2f ms, longest m_GetState beside it %.2f ms\n", c.name, round,
                        stop.count() * 1e3, poll.count() * 1e3);
            EXPECT_LT(stop, kStopBound) << c.name << ", round " << round;
            EXPECT_LT(poll, kStopBound) << c.name << ", round " << round << ": a poll waited for a teardown";
            EXPECT_EQ(m_GetState(-1), 0) << c.name;
        }
    }
}

// Stops hand on pipelines faster than slow teardowns end them, more than
// the teardowns' queue holds; m_Dispose still ends every one, within its bound.
TEST_F(StopTeardownTest, DisposeEndsEveryPipelineStoppedBeforeIt) {
    const auto file = Sine(2.0);
    {
        const SlowTeardowns slow(milliseconds(10));
        for (int round = 0; round < 4; ++round) {
            ASSERT_NO_FATAL_FAILURE(PlayEight(file));
            EXPECT_EQ(m_Stop(-1), 0);
        }
        EXPECT_GT(output->alive(), 0);
    }
    const auto began = Clock::now();
    m_Dispose();
    const Seconds dispose = Clock::now() - began;
    std::printf("m_Dispose %.1f ms\n", dispose.count() * 1e3);
    EXPECT_EQ(output->alive(), 0) << "a pipeline outlived m_Dispose";
    EXPECT_LT(dispose, Seconds(1.0));
    m_Init();
}

// Graphs let go faster than slow teardowns end their pipelines (a host
// cannot hold more than eight; the graphs are made here directly): each
// release waits for room rather than the teardowns piling up. Of the
// pipelines no graph holds, at most those kept, the queue of sixteen and
// the one being ended are alive.
TEST_F(StopTeardownTest, ReleasesWaitForRoomRatherThanPilingUpPipelines) {
    constexpr int kGraphs = 40, kMostLetGo = 8 + 16 + 1;
    const auto file = Sine(0.5);
    std::vector<IGraphBuilder *> graphs;
    for (int i = 0; i < kGraphs; ++i) {
        IGraphBuilder *graph = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&graph)),
                  S_OK);
        graphs.push_back(graph);
        ASSERT_EQ(graph->RenderFile(file.wstring().c_str(), nullptr), S_OK) << "graph " << i;
    }
    ASSERT_EQ(output->alive(), kGraphs);
    const SlowTeardowns slow(milliseconds(20));
    int most = 0, held = kGraphs;
    for (IGraphBuilder *graph : graphs) {
        graph->Release();
        most = std::max(most, output->alive() - --held);
    }
    std::printf("%d graphs let go: at most %d of their pipelines alive at once\n", kGraphs, most);
    EXPECT_LE(most, kMostLetGo);
    EXPECT_TRUE(testwait::PollUntil("the pipelines let go ended", Seconds(5), [&] { return output->alive() <= 8; }));
}

// Stopped one channel at a time, then started again at once: each start
// takes a pipeline its stop left, none is made anew.
TEST_F(StopTeardownTest, StoppedPipelinesAreKeptForTheNextStarts) {
    const auto file = Sine(2.0);
    ASSERT_NO_FATAL_FAILURE(PlayEight(file));
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(m_Stop(c), 0);
    ASSERT_NO_FATAL_FAILURE(PlayEight(file));
    EXPECT_EQ(output->made(), 8);
}

}  // namespace
}  // namespace e2e

// Starts, m_Init and m_Dispose are served in the order they were made: none
// waits behind more calls than were already waiting when it was made (one
// more is allowed for the moment between the test noting a call and the call
// taking its place in line). Also built and run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player_fixture.h"

namespace testgraph {
namespace {

// One serialised call as the test saw it.
struct Made {
    long made = 0, returned = 0;  // on the test's clock
    long servedAt = 0;            // place in the order the library served them
};

// Where m_Init and m_Dispose were served: after how many graphs had been
// created. Kept for the library's handlers, which are plain functions.
std::mutex g_lifecycleLock;
std::vector<size_t> *g_lifecycleServed = nullptr;
TestMedia *g_media = nullptr;

void NoteLifecycleServed() {
    std::lock_guard lock(g_lifecycleLock);
    if (g_lifecycleServed) g_lifecycleServed->push_back(g_media->graphCount());
}

class StartOrderTest : public PlayerTest {
protected:
    void TearDown() override {
        media::SetInitializeHandler(nullptr);
        media::SetUninitializeHandler(nullptr);
        {
            std::lock_guard lock(g_lifecycleLock);
            g_lifecycleServed = nullptr;
            g_media = nullptr;
        }
        PlayerTest::TearDown();
    }

    // Notes a call's making and return on one clock.
    template <class Call>
    long Note(Made &m, Call call) {
        {
            std::lock_guard lock(clockLock_);
            m.made = ++clock_;
        }
        call(m.made);
        std::lock_guard lock(clockLock_);
        m.returned = ++clock_;
        return m.made;
    }

    Graph *Rendered(const std::wstring &path) {
        for (size_t i = media.graphCount(); i-- > 0;)
            if (media.graph(i).renderedPath() == path) return &media.graph(i);
        return nullptr;
    }

private:
    std::mutex clockLock_;
    long clock_ = 0;
};

TEST_F(StartOrderTest, NoCallWaitsBehindMoreThanTheCallsAlreadyWaitingWhenItWasMade) {
    constexpr int kStarters = 4, kStartsEach = 10, kCycles = 6;
    // The preroll every start waits for: a start's whole time here.
    Script slow;
    slow.runTakes = std::chrono::milliseconds(20);
    media.SetDefaults(slow);
    std::vector<size_t> lifecycleServed;
    {
        std::lock_guard lock(g_lifecycleLock);
        g_lifecycleServed = &lifecycleServed;
        g_media = &media;
    }
    media::SetInitializeHandler(NoteLifecycleServed);
    media::SetUninitializeHandler(NoteLifecycleServed);

    std::vector<std::vector<Made>> starts(kStarters);
    std::vector<Made> lifecycle;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStarters; ++t) {
        threads.emplace_back([&, t] {
            // Made one after another at first, so that their order is plain.
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * t));
            for (int n = 0; n < kStartsEach; ++n) {
                Made m;
                Note(m, [&](long made) {
                    const std::wstring path = L"start-" + std::to_wstring(made) + L".wav";
                    const int32_t c = m_Play(path.c_str(), 16, 0);
                    if (c < 0) ++failed;
                    // Ended, so that a later start can reclaim its channel.
                    if (Graph *g = Rendered(path)) g->SetPositions(100, 100);
                });
                starts[static_cast<size_t>(t)].push_back(m);
            }
        });
    }
    threads.emplace_back([&] {
        for (int n = 0; n < 2 * kCycles; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(17 + 7 * (n % 3)));
            Made m;
            Note(m, [&](long) { n % 2 == 0 ? static_cast<void>(m_Init()) : m_Dispose(); });
            lifecycle.push_back(m);
        }
    });
    for (auto &t : threads) t.join();
    media.SetDefaults({});

    // The order served: graph i was created by the (i+1)th start served; a
    // lifecycle call served after g graphs came between the gth and the next.
    std::vector<Made> all;
    for (size_t i = 0; i < media.graphCount(); ++i) {
        const std::wstring path = media.graph(i).renderedPath();
        for (auto &thread : starts)
            for (auto &m : thread)
                if (path == L"start-" + std::to_wstring(m.made) + L".wav") m.servedAt = 2 * static_cast<long>(i) + 1;
    }
    ASSERT_EQ(lifecycleServed.size(), lifecycle.size());
    for (size_t i = 0; i < lifecycle.size(); ++i) lifecycle[i].servedAt = 2 * static_cast<long>(lifecycleServed[i]);
    for (const auto &thread : starts) all.insert(all.end(), thread.begin(), thread.end());
    all.insert(all.end(), lifecycle.begin(), lifecycle.end());
    EXPECT_EQ(failed.load(), 0);

    int worst = 0, overtaken = 0;
    for (const Made &x : all) {
        ASSERT_GT(x.servedAt, 0) << "call made at " << x.made << " was never seen served";
        int waiting = 0, ahead = 0;
        for (const Made &y : all) {
            if (&y == &x) continue;
            if (y.made < x.made && y.returned > x.made) ++waiting;
            // Served first while x had been made: x waited for it. Ties are
            // lifecycle calls, served in the order their one thread made them.
            const bool first = y.servedAt < x.servedAt || (y.servedAt == x.servedAt && y.made < x.made);
            if (first && y.returned > x.made) ++ahead;
            if (first && y.made > x.made) ++overtaken;
        }
        worst = std::max(worst, ahead - waiting);
        EXPECT_LE(ahead, waiting + 1) << "the call made at " << x.made << " waited behind " << ahead
                                      << " calls; " << waiting << " were waiting when it was made";
    }
    std::printf("%zu serialised calls: %d overtakings; at most %d more served ahead of a call than were waiting\n",
                all.size(), overtaken, worst);
}

}  // namespace
}  // namespace testgraph

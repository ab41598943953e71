#include "gst_retired_pipelines.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "chanplay.h"
#include "gst_pipeline.h"
#include "gst_thread.h"
#include "ranked_mutex.h"

namespace media::gst {

namespace {

using Clock = std::chrono::steady_clock;

struct Retiring {
    std::shared_ptr<Pipeline> pipeline;
    bool keep;
    Clock::time_point fadeBy;
};

}  // namespace

// What the thread does with each, by Pipeline's own steps.
struct Retirer {
    static void Settle(Retiring retiring) noexcept {
        Pipeline::ComeToRest(std::move(retiring.pipeline), retiring.keep, retiring.fadeBy);
    }
};

namespace {

// One per channel is all that later starts can take.
constexpr size_t kMostKept = CHANPLAY_CHANNELS;
// Two stops of every channel back to back go on at once; a third waits for
// the first teardowns.
constexpr size_t kMostQueued = 2 * CHANPLAY_CHANNELS;
// A fade is mixed within a period or two; past this (a stream that
// stalled) the pipeline goes anyway. Counted from the hand-off, so that
// pipelines queued behind one another do not add up their waits.
constexpr auto kFadeLimit = std::chrono::milliseconds(150);
// Teardowns take milliseconds; m_Dispose waits this long twice at most.
constexpr auto kSettleLimit = std::chrono::milliseconds(250);

struct Kept {
    std::shared_ptr<Pipeline> pipeline;
    const Output *output;
};

// Never destroyed: the thread may still run when the process exits
// without m_Dispose, and static destructors must not take pipelines down.
// Its lock is taken holding no other, and nothing is taken under it; the
// thread never holds it while it works on a pipeline.
struct Retired {
    RankedMutex<LockRank::kRetired> lock;
    std::condition_variable_any changed;
    std::deque<Retiring> queue;  // at most kMostQueued
    std::vector<Kept> kept;      // at most kMostKept
    bool busy = false;           // the thread works on one taken off the queue
    bool running = false;        // a thread serves the queue
    bool quit = false;           // it ends once the queue is empty
    bool Settled() const { return queue.empty() && !busy; }
};
Retired &g_retired = *new Retired;

void Serve() {
    std::unique_lock hold(g_retired.lock);
    for (;;) {
        g_retired.changed.wait(hold, [] { return g_retired.quit || !g_retired.queue.empty(); });
        if (g_retired.queue.empty()) break;
        Retiring next = std::move(g_retired.queue.front());
        g_retired.queue.pop_front();
        g_retired.busy = true;
        g_retired.changed.notify_all();  // room for a waiting caller
        hold.unlock();
        Retirer::Settle(std::move(next));
        hold.lock();
        g_retired.busy = false;
        g_retired.changed.notify_all();
    }
    g_retired.running = false;
    g_retired.changed.notify_all();
}

// A thread serves the queue from now on; false when none can be had.
// Under the lock.
bool Served() {
    g_retired.quit = false;
    if (!g_retired.running) g_retired.running = StartThread(Serve);
    return g_retired.running;
}

}  // namespace

void RetirePipeline(std::shared_ptr<Pipeline> pipeline, bool keep) noexcept {
    if (!pipeline) return;
    Retiring retiring{std::move(pipeline), keep, Clock::now() + kFadeLimit};
    {
        std::unique_lock hold(g_retired.lock);
        g_retired.changed.wait(hold, [] { return g_retired.queue.size() < kMostQueued; });
        try {
            if (Served()) {
                // Left as it was if the queue cannot grow.
                g_retired.queue.push_back(std::move(retiring));
                g_retired.changed.notify_all();
                return;
            }
        } catch (...) {
        }
    }
    // No thread or no memory to be had: the caller brings it to rest itself.
    Retirer::Settle(std::move(retiring));
}

bool KeepPipeline(std::shared_ptr<Pipeline> pipeline, const Output &output) {
    std::lock_guard hold(g_retired.lock);
    if (g_retired.kept.size() >= kMostKept) return false;
    g_retired.kept.push_back({std::move(pipeline), &output});
    g_retired.changed.notify_all();
    return true;
}

std::shared_ptr<Pipeline> TakeKeptPipeline(const Output &output, std::chrono::milliseconds wait) {
    const auto fits = [&](const Kept &k) { return k.output == &output && !k.pipeline->failed(); };
    std::unique_lock hold(g_retired.lock);
    // A stop just before this start left one on its way to rest: worth a wait.
    g_retired.changed.wait_for(hold, wait, [&] {
        return std::any_of(g_retired.kept.begin(), g_retired.kept.end(), fits) || g_retired.Settled();
    });
    std::vector<Kept> stale, fit;
    for (auto &k : g_retired.kept) (fits(k) ? fit : stale).push_back(std::move(k));
    g_retired.kept.swap(fit);
    if (!stale.empty()) {
        // Let them go before a new one is made.
        hold.unlock();
        for (auto &k : stale) RetirePipeline(std::move(k.pipeline), false);
        hold.lock();
        g_retired.changed.wait_for(hold, kSettleLimit, [] { return g_retired.Settled(); });
    }
    const auto at = std::find_if(g_retired.kept.begin(), g_retired.kept.end(), fits);
    if (at == g_retired.kept.end()) return nullptr;
    auto pipeline = std::move(at->pipeline);
    g_retired.kept.erase(at);
    return pipeline;
}

void FreeRetiredPipelines() {
    std::unique_lock hold(g_retired.lock);
    // Those on their way to rest first: one may yet be kept.
    g_retired.changed.wait_for(hold, kSettleLimit, [] { return g_retired.Settled(); });
    std::vector<Kept> all;
    all.swap(g_retired.kept);
    hold.unlock();
    for (auto &k : all) RetirePipeline(std::move(k.pipeline), false);
    hold.lock();
    g_retired.quit = true;
    g_retired.changed.notify_all();
    g_retired.changed.wait_for(hold, kSettleLimit, [] { return !g_retired.running; });
}

}  // namespace media::gst

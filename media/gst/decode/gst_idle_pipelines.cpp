#include "gst_idle_pipelines.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "chanplay.h"
#include "gst_pipeline.h"

namespace media::gst {

namespace {

// One per channel is all that a later start can take.
constexpr size_t kMostKept = CHANPLAY_CHANNELS;
// Fades and teardowns take milliseconds; a wedged one is not waited for.
constexpr auto kSettleLimit = std::chrono::milliseconds(250);

struct Kept {
    std::shared_ptr<Pipeline> pipeline;
    const Output *output;
};

// Never destroyed: a host may exit without m_Dispose while workers still
// finish, and kept pipelines must not be taken down by static destructors.
struct Idle {
    std::mutex lock;
    std::condition_variable settled;
    std::vector<Kept> kept;
    int settling = 0;
};
Idle &g_idle = *new Idle;

}  // namespace

void BeginSettling() {
    std::lock_guard lock(g_idle.lock);
    ++g_idle.settling;
}

void EndSettling() {
    std::lock_guard lock(g_idle.lock);
    --g_idle.settling;
    g_idle.settled.notify_all();
}

std::shared_ptr<Pipeline> TakeIdlePipeline(const Output &output) {
    std::vector<Kept> stale;
    std::shared_ptr<Pipeline> found;
    {
        std::lock_guard lock(g_idle.lock);
        std::vector<Kept> rest;
        for (auto &k : g_idle.kept) {
            if (k.output != &output || k.pipeline->failed())
                stale.push_back(std::move(k));
            else if (!found)
                found = std::move(k.pipeline);
            else
                rest.push_back(std::move(k));
        }
        g_idle.kept.swap(rest);
    }
    if (!stale.empty()) {
        // Let them go before a new one is made.
        for (auto &k : stale) Pipeline::Discard(std::move(k.pipeline));
        std::unique_lock lock(g_idle.lock);
        g_idle.settled.wait_for(lock, kSettleLimit, [] { return g_idle.settling == 0; });
    }
    return found;
}

bool KeepIdlePipeline(std::shared_ptr<Pipeline> pipeline, const Output &output) {
    std::lock_guard lock(g_idle.lock);
    if (g_idle.kept.size() >= kMostKept) return false;
    g_idle.kept.push_back({std::move(pipeline), &output});
    return true;
}

void FreeIdlePipelines() {
    std::unique_lock lock(g_idle.lock);
    g_idle.settled.wait_for(lock, kSettleLimit, [] { return g_idle.settling == 0; });
    std::vector<Kept> all;
    all.swap(g_idle.kept);
    lock.unlock();
    for (auto &k : all) Pipeline::Discard(std::move(k.pipeline));
    lock.lock();
    g_idle.settled.wait_for(lock, kSettleLimit, [] { return g_idle.settling == 0; });
}

}  // namespace media::gst

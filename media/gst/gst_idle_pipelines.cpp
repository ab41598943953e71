/*
 * Keeps a bounded list of idle pipelines for reuse, shared by the process under one lock. Taking
 * one also weeds out those built for another output. Pipelines are shut down after the lock is
 * released, so other callers don't wait for it.
 */
#include "gst_idle_pipelines.h"

#include <mutex>
#include <vector>

namespace media::gst {

namespace {

// One per channel is all that a later start can take.
constexpr size_t kMostKept = 8;

std::mutex g_idleLock;
std::vector<PipelineElements> g_idle;

void Free(std::vector<PipelineElements> &pipelines) {
    for (auto &p : pipelines) {
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        gst_element_set_state(p.pipeline, GST_STATE_NULL);
        gst_object_unref(p.pipeline);
    }
    pipelines.clear();
}

}  // namespace

bool TakeIdlePipeline(const Output &output, PipelineElements &idle) {
    std::vector<PipelineElements> stale;
    bool found = false;
    {
        std::lock_guard lock(g_idleLock);
        for (auto &p : g_idle) {
            if (!found && p.output.get() == &output) {
                idle = std::move(p);
                found = true;
            } else if (p.output.get() != &output) {
                stale.push_back(std::move(p));
            } else {
                continue;
            }
            // Marks the entry as moved out, for the erase below. With entries for outputs X, Y, X
            // and X asked for, the first is taken, the second freed and the third stays.
            p.pipeline = nullptr;
        }
        std::erase_if(g_idle, [](const PipelineElements &p) { return p.pipeline == nullptr; });
    }
    Free(stale);
    return found;
}

bool KeepIdlePipeline(PipelineElements &idle) {
    std::lock_guard lock(g_idleLock);
    // When full, the caller still owns the pipeline.
    if (g_idle.size() >= kMostKept) return false;
    g_idle.push_back(std::move(idle));
    idle = PipelineElements{};
    return true;
}

void FreeIdlePipelines() {
    std::vector<PipelineElements> all;
    {
        std::lock_guard lock(g_idleLock);
        all.swap(g_idle);
    }
    Free(all);
}

}  // namespace media::gst

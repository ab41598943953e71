// One channel's GStreamer pipeline:
//   filesrc ! queue ! decodebin ! audioconvert ! audioresample ! volume ! sink
// built for a local file and prerolled, with end-of-stream and errors read
// from its bus as they are posted.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "graph_services.h"
#include "gst_idle_pipelines.h"
#include "gst_output.h"

namespace media::gst {

class Pipeline {
public:
    Pipeline() = default;
    ~Pipeline();  // to NULL and freed, or to READY and kept
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Builds the pipeline for `location` ending in a sink of `output`, with
    // the volume at `gain`, and waits at most `preroll` for it to preroll.
    // Non-zero when it cannot play; the pipeline is then gone again. Where the
    // output keeps its sinks, a pipeline left by an earlier graph is taken.
    HRESULT Build(const std::string &location, const std::shared_ptr<Output> &output, double gain,
                  std::chrono::milliseconds preroll);

    bool built() const { return parts_.pipeline != nullptr; }
    GstElement *element() const { return parts_.pipeline; }
    // Asked for the position directly: through the pipeline, the same query
    // costs an iteration over its sinks on every poll.
    GstElement *sink() const { return parts_.sink; }
    // Applies to the buffers that reach the volume element from now on.
    void SetGain(double gain) { g_object_set(parts_.volume, "volume", gain, nullptr); }

    // End-of-stream or an error was posted since the last ClearEnd.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    void ClearEnd() { ended_.store(false, std::memory_order_release); }
    // The duration may have changed since the last call.
    bool TakeDurationChange() { return durationChanged_.exchange(false, std::memory_order_acq_rel); }

private:
    static GstBusSyncReply OnMessage(GstBus *bus, GstMessage *message, gpointer self);
    static void OnPadAdded(GstElement *decoder, GstPad *pad, gpointer self);
    static GstPadProbeReturn OnFirstBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void Destroy();
    bool Make(const std::shared_ptr<Output> &output);

    PipelineElements parts_;  // its output outlives the sink it made
    gulong padAdded_ = 0;
    bool prerolledOnce_ = false;  // fit to be kept for a later file
    std::atomic<bool> ended_{false};
    std::atomic<bool> durationChanged_{true};

    // Only for the preroll wait.
    std::mutex prerollLock_;
    std::condition_variable prerollDone_;
    bool prerolled_ = false;
    bool failed_ = false;
    std::atomic<bool> hasSound_{false};  // a buffer reached the volume; a sink also prerolls on an empty stream
};

}  // namespace media::gst

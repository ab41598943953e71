// A streaming decoder for a sound the store does not hold (too long for it,
// or of a kind only the framework reads): one GStreamer pipeline,
//   filesrc ! decodebin ! [audioconvert ! audioresample !] appsink
// with the converters only where the decoded sound is neither the mixer's
// format nor 16-bit at its rate (which the voice widens), loaded with one
// local file after another. Its sound goes
// to the library's one stream through a voice of the mixer. Every state
// change runs on the pipeline's own worker, and callers wait for it with a
// deadline: a pipeline whose change does not come back is wedged, never
// used again, and freed if the change ever returns.
//
// Who holds it: the graph while it plays a file; then the retiring thread
// (gst_retired_pipelines.h) until it is at rest; then the kept pipelines,
// or the job on its worker that brings it to NULL, which drops the last
// reference there. It is freed only at NULL, when no streaming thread is
// left to call back into it.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "graph_services.h"
#include "gst_file.h"
#include "gst_output.h"
#include "gst_worker.h"

namespace media::gst {

class Pipeline : public std::enable_shared_from_this<Pipeline> {
public:
    using Clock = std::chrono::steady_clock;

    // A pipeline kept for `output` if there is one (one on its way to rest
    // is waited for briefly), else a new one; null when none can be made
    // (no element, no thread).
    static std::shared_ptr<Pipeline> Obtain(const std::shared_ptr<Output> &output);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Loads `file` for `mixer`'s stream, at `gain`, and waits, until
    // `deadline` at most, for its first sound to be decoded. Every read of
    // the file is checked against what it was when opened: once it changed,
    // nothing more is decoded and the voice ends.
    HRESULT Load(std::shared_ptr<OpenedFile> file, std::shared_ptr<Mixer> mixer, double gain, Clock::time_point deadline);
    // The loaded file's voice, not yet started: the graph commits it to the mixer.
    const std::shared_ptr<Voice> &voice() const { return voice_; }
    // The graph is done with it: what is still heard fades out, and the
    // retiring thread keeps it for a later file once at rest, or ends it.
    // Returns without waiting for either.
    static void Release(std::shared_ptr<Pipeline> pipeline);

    GstElement *element() const { return pipeline_; }
    // An element raised an error, a state change failed or hung, or the stream went away.
    bool failed() const;
    // The duration may have changed since the last call.
    bool TakeDurationChange() { return durationChanged_.exchange(false, std::memory_order_acq_rel); }

private:
    explicit Pipeline(std::shared_ptr<Output> output) : output_(std::move(output)) {}
    // A new one for `output`; null when it cannot be built.
    static std::shared_ptr<Pipeline> Make(std::shared_ptr<Output> output);
    bool Build();
    void Wake();
    void TearDown();
    bool Keepable() const;

    friend struct Retirer;
    // The retiring thread's: lets the fade be mixed, until `fadeBy` at
    // most, then brings the pipeline to rest on its worker and keeps it
    // (where `keep`), or ends it; waits a bounded time for the change. What
    // cannot be handed over (no memory) is ended on the caller's thread.
    static void ComeToRest(std::shared_ptr<Pipeline> pipeline, bool keep, Clock::time_point fadeBy) noexcept;
    // A wedged pipeline nothing can be done with: held for good.
    static void Strand(std::shared_ptr<Pipeline> pipeline) noexcept;

    struct BusHandle;
    static GstBusSyncReply OnMessage(GstBus *bus, GstMessage *message, gpointer handle);
    static void Handle(BusHandle &handle, GstMessage *message);
    static void OnPadAdded(GstElement *decoder, GstPad *pad, gpointer self);
    static GstPadProbeReturn OnRead(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn OnSchedulingQuery(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static void OnElementAdded(GstBin *bin, GstElement *element, gpointer self);
    static GstFlowReturn OnPreroll(GstElement *sink, gpointer self);
    static void OnEos(GstElement *sink, gpointer self);
    static GstFlowReturn OnSample(gpointer self);

    // Buffers decoded before a load counts as done: the first of a file may be short.
    static constexpr int kReadyBuffers = 2;

    std::shared_ptr<Output> output_;  // whose idle pool keeps it
    std::unique_ptr<Worker> worker_;
    GstElement *pipeline_ = nullptr;  // the rest are its children
    GstElement *source_ = nullptr;
    GstElement *convert_ = nullptr;
    GstElement *resample_ = nullptr;
    GstElement *sink_ = nullptr;  // appsink

    // Set by Load, for the file it loaded.
    std::shared_ptr<Mixer> mixer_;
    std::shared_ptr<Voice> voice_;
    std::shared_ptr<OpenedFile> file_;  // the source reads it by its descriptor's name
    std::shared_ptr<std::atomic<bool>> cut_;  // the file changed under the source
    std::mutex fileLock_;  // file_ and cut_, for the source's thread

    std::mutex lock_;  // for the waits below
    std::condition_variable changed_;
    bool soundReady_ = false;  // the first sound is decoded and waits in the appsink
    bool prerolled_ = false;   // the sink prerolled (possibly on an empty stream)
    int queued_ = 0;           // buffers the appsink took since the load began
    std::shared_ptr<std::atomic<bool>> reachedEnd_;  // end-of-stream reached the appsink, for this file

    std::atomic<bool> failed_{false};
    std::atomic<bool> wedged_{false};
    std::atomic<bool> pushOnly_{false};  // this file's demuxer is pushed to, not pulled
    std::atomic<bool> durationChanged_{true};
    std::atomic<bool> loadedOnce_{false};  // fit to be kept for a later file
};

}  // namespace media::gst

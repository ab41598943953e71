// One channel's GStreamer pipeline:
//   filesrc ! decodebin ! [audioconvert ! audioresample !] volume ! sink
// with the converters only where the output does not take the decoded sound,
// loaded with one local file after another. Every state change runs on the
// pipeline's own worker, and callers wait for it with a deadline: a pipeline
// whose change does not come back is wedged, never used again, and freed if
// the change ever returns.
#pragma once

#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "graph_services.h"
#include "gst_output.h"
#include "gst_worker.h"

namespace media::gst {

class Pipeline : public std::enable_shared_from_this<Pipeline> {
public:
    using Clock = std::chrono::steady_clock;

    // How long a volume change or a stop's fade-out takes.
    static constexpr GstClockTime kRamp = 5 * GST_MSECOND;

    // A pipeline kept for `output` if there is one, else a new one; null
    // when none can be made (no sink, no thread).
    static std::shared_ptr<Pipeline> Obtain(const std::shared_ptr<Output> &output);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Loads `location` with the volume at `gain` and waits, until `deadline`
    // at most, for its first sound to be decoded. That sound waits before
    // the volume until Play, so a gain set in between applies to all of it.
    // `file` is held until the source has opened `location`.
    HRESULT Load(std::shared_ptr<void> file, const std::string &location, double gain, Clock::time_point deadline);
    // To PLAYING, without waiting.
    void Play();
    // To READY: at once when nothing is heard, else after a fade-out that
    // runs on the worker while the caller goes on.
    void Halt();
    // The graph is done with it: kept for a later file once it is at rest,
    // or freed.
    static void Retire(std::shared_ptr<Pipeline> pipeline);
    // Frees it, on its worker: down to NULL first.
    static void Discard(std::shared_ptr<Pipeline> pipeline);

    // At once, for the sound that has not reached the volume yet.
    void SetGain(double gain);
    // From the next sound through the volume, over kRamp.
    void RampGain(double gain);

    GstElement *element() const { return pipeline_; }
    // Position of the sound at the output in ns, or -1 when unknown. Asked
    // of the sink itself: through the pipeline it iterates the sinks.
    gint64 Position() const;
    // End-of-stream reached the sink since the last Load.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // An element raised an error, or a state change failed or hung.
    bool failed() const { return failed_.load(std::memory_order_acquire) || wedged_.load(); }
    // The duration may have changed since the last call.
    bool TakeDurationChange() { return durationChanged_.exchange(false, std::memory_order_acq_rel); }

private:
    explicit Pipeline(std::shared_ptr<Output> output);
    bool Make();
    void Wake();
    void CloseGate();
    void OpenGate();
    void TearDown();
    bool Keepable() const;

    struct BusHandle;
    static GstBusSyncReply OnMessage(GstBus *bus, GstMessage *message, gpointer handle);
    static void Handle(BusHandle &handle, GstMessage *message);
    static void OnPadAdded(GstElement *decoder, GstPad *pad, gpointer self);
    static GstPadProbeReturn OnGate(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn OnSound(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn OnSchedulingQuery(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static void OnElementAdded(GstBin *bin, GstElement *element, gpointer self);
    struct Cutter;

    std::shared_ptr<Output> output_;  // outlives the sink it made
    uint64_t generation_ = 0;         // the output's, when the sink was made
    std::unique_ptr<Worker> worker_;
    GstElement *pipeline_ = nullptr;  // the rest are its children
    GstElement *source_ = nullptr;
    GstElement *convert_ = nullptr;
    GstElement *resample_ = nullptr;
    GstElement *volume_ = nullptr;
    GstElement *sink_ = nullptr;
    GstControlSource *ramp_ = nullptr;  // drives the volume while a change ramps
    std::unique_ptr<Cutter> cutter_;    // cuts the decoded sound into short pieces

    std::mutex closing_;  // held while the pipeline goes to NULL
    std::mutex lock_;     // for the waits below
    std::condition_variable changed_;
    gulong gate_ = 0;           // probe holding the first sound before the volume
    bool gateReached_ = false;  // the first sound is decoded and waits there
    bool prerolled_ = false;    // the sink prerolled (possibly on an empty stream)

    std::atomic<bool> ended_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> wedged_{false};
    std::atomic<bool> fading_{false};
    std::atomic<bool> pushOnly_{false};  // this file's demuxer is pushed to, not pulled
    std::atomic<bool> durationChanged_{true};
    std::atomic<bool> loadedOnce_{false};         // fit to be kept for a later file
    std::atomic<GstClockTime> soundEnd_{0};       // stream time the next sound through the volume starts at
    std::atomic<GstClockTime> pieceLength_{0};    // of the last piece through the volume
    std::atomic<GstClockTime> rampEnd_{0};        // where the last ramp reaches its level
    double gain_ = 1.0;                           // the level the last change asked for
};

}  // namespace media::gst

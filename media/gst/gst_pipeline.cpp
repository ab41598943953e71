#include "gst_pipeline.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>
#include <gst/controller/gstdirectcontrolbinding.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "gst_idle_pipelines.h"

namespace media::gst {

namespace {

// How long a graph's release waits for its pipeline to come to rest (well
// under a millisecond unless the output holds it up): a start right after a
// stop then finds it kept, and a stop of every channel stays within bounds.
constexpr auto kRestWait = std::chrono::milliseconds(50);
// A fade-out reaches the ear after what the sink holds; past this, stop anyway.
constexpr auto kFadeLimit = std::chrono::milliseconds(150);
constexpr auto kFadePoll = std::chrono::milliseconds(1);
// Sound reaches the volume in pieces no longer than this, so that a change
// there is heard after the sink's short queue and not after a whole buffer
// of the decoder's (WAV files come in 40 ms buffers).
constexpr int kPiecesPerSecond = 100;
// What the source reads at a time where it is pushed rather than pulled.
constexpr guint kReadBytes = 64 * 1024;

bool IsAudio(GstPad *pad) {
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool audio = false;
    if (caps && gst_caps_get_size(caps) > 0)
        audio = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    return audio;
}

// filesrc asks downstream for an allocator again each time decodebin relinks.
// Held by the queue, that query now and then is never answered: filesrc then
// waits on it forever and the end of the stream never comes. filesrc
// allocates its own buffers whatever the answer, so the query is not asked.
GstPadProbeReturn SkipAllocationQuery(GstPad *, GstPadProbeInfo *info, gpointer) {
    return GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION ? GST_PAD_PROBE_DROP
                                                                                   : GST_PAD_PROBE_OK;
}

// An error of the output's: raised by the sink, or by an element upstream
// whose sound the sink refused (a sink whose server is gone takes no caps).
bool FromTheOutput(GstMessage *error, GstElement *sink) {
    GstObject *from = GST_MESSAGE_SRC(error);
    if (from && (from == GST_OBJECT(sink) || gst_object_has_as_ancestor(from, GST_OBJECT(sink)))) return true;
    const GstStructure *details = nullptr;
    gst_message_parse_error_details(error, &details);
    gint flow = GST_FLOW_OK;
    return details && gst_structure_get_int(details, "flow-return", &flow) && flow == GST_FLOW_NOT_NEGOTIATED;
}

}  // namespace

// Where the demuxer is one that must be pushed to, the source tells it it
// can only push. wavparse, pulled, ends at once on a data chunk of odd
// length followed by its pad byte.
GstPadProbeReturn Pipeline::OnSchedulingQuery(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_SCHEDULING || !static_cast<Pipeline *>(data)->pushOnly_.load())
        return GST_PAD_PROBE_OK;
    gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
    gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
    return GST_PAD_PROBE_HANDLED;
}

void Pipeline::OnElementAdded(GstBin *, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "wavparse") == 0)
        static_cast<Pipeline *>(data)->pushOnly_.store(true);
}

// Cuts buffers longer than a piece into pieces, pushed on in order.
struct Pipeline::Cutter {
    std::atomic<int> rate{0};
    std::atomic<int> frameBytes{0};

    void Take(GstCaps *caps) {
        GstAudioInfo audio;
        const bool known = caps && gst_audio_info_from_caps(&audio, caps);
        rate.store(known ? GST_AUDIO_INFO_RATE(&audio) : 0);
        frameBytes.store(known ? GST_AUDIO_INFO_BPF(&audio) : 0);
    }

    static GstPadProbeReturn OnData(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<Cutter *>(data);
        if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps *caps = nullptr;
                gst_event_parse_caps(event, &caps);
                self->Take(caps);
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const int rate = self->rate.load(), frameBytes = self->frameBytes.load();
        if (rate < kPiecesPerSecond || frameBytes <= 0 || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        const gsize piece = static_cast<gsize>(rate / kPiecesPerSecond) * static_cast<gsize>(frameBytes);
        const gsize size = gst_buffer_get_size(buffer);
        if (size <= piece + piece / 2) return GST_PAD_PROBE_OK;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        GstFlowReturn flow = GST_FLOW_OK;
        for (gsize at = 0; at < size && flow == GST_FLOW_OK; at += piece) {
            const gsize bytes = std::min(piece, size - at);
            GstBuffer *part =
                gst_buffer_copy_region(buffer, static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_META |
                                                                              GST_BUFFER_COPY_MEMORY),
                                       at, bytes);
            if (!part) {
                flow = GST_FLOW_ERROR;
                break;
            }
            const guint64 frame = at / static_cast<gsize>(frameBytes);
            const guint64 frames = bytes / static_cast<gsize>(frameBytes);
            GST_BUFFER_PTS(part) = pts + gst_util_uint64_scale_int(frame, GST_SECOND, rate);
            GST_BUFFER_DURATION(part) = gst_util_uint64_scale_int(frames, GST_SECOND, rate);
            if (at > 0) GST_BUFFER_FLAG_UNSET(part, GST_BUFFER_FLAG_DISCONT);
            flow = gst_pad_push(pad, part);  // passes this probe: a piece is not cut again
        }
        gst_buffer_unref(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = flow;
        return GST_PAD_PROBE_HANDLED;
    }
};

// What the bus handler is given: the pipeline, held only while a message is handled.
struct Pipeline::BusHandle {
    std::atomic<bool> ready{false};
    std::weak_ptr<Pipeline> pipeline;
};

std::shared_ptr<Pipeline> Pipeline::Obtain(const std::shared_ptr<Output> &output) {
    if (output->KeepsSinks())
        if (auto kept = TakeIdlePipeline(*output, output->generation())) return kept;
    std::shared_ptr<Pipeline> made(new Pipeline(output));
    if (!made->Make()) return nullptr;
    return made;
}

Pipeline::Pipeline(std::shared_ptr<Output> output) : output_(std::move(output)) {}

Pipeline::~Pipeline() {
    // Only reached at NULL (TearDown) or never built: no streaming thread is left.
    if (!pipeline_) return;
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (ramp_) gst_object_unref(ramp_);
    gst_object_unref(pipeline_);  // its probes go with it, before the cutter they use
}

bool Pipeline::Make() {
    worker_ = Worker::Start();
    if (!worker_) return false;
    GstElement *sink = output_->MakeSink();
    if (!sink) return false;
    if (g_object_is_floating(sink)) gst_object_ref_sink(sink);
    generation_ = output_->generation();  // a probe for the sink may have moved it
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *volume = gst_element_factory_make("volume", nullptr);
    GstElement *pipeline = gst_pipeline_new(nullptr);
    if (!source || !decoder || !convert || !resample || !volume || !pipeline) {
        for (GstElement *e : {source, decoder, convert, resample, volume, pipeline})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        return false;
    }
    // With no queue after it the source is pulled by the demuxers that can
    // (typefinding and WAV, Ogg, FLAC and MP3 parsing read what they need);
    // a demuxer that only takes pushed data gets large reads.
    g_object_set(source, "blocksize", kReadBytes, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, resample, volume, sink, nullptr);
    gst_object_unref(sink);  // the bin holds it now
    pipeline_ = pipeline;
    source_ = source;
    convert_ = convert;
    resample_ = resample;
    volume_ = volume;
    sink_ = sink;
    cutter_ = std::make_unique<Cutter>();
    // Caps are settled when data flows; checking them here only costs queries.
    auto link = [](GstElement *from, GstElement *to) {
        return gst_element_link_pads_full(from, "src", to, "sink", GST_PAD_LINK_CHECK_NOTHING);
    };
    if (!link(source, decoder) || !link(convert, resample) || !link(volume, sink)) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        return false;
    }
    GstPad *read = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, SkipAllocationQuery, nullptr, nullptr);
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, OnSchedulingQuery, this, nullptr);
    gst_object_unref(read);
    g_signal_connect(decoder, "element-added", G_CALLBACK(OnElementAdded), this);
    GstPad *heard = gst_element_get_static_pad(volume, "src");
    gst_pad_add_probe(heard, GST_PAD_PROBE_TYPE_BUFFER, OnSound, this, nullptr);
    gst_object_unref(heard);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(OnPadAdded), this);
    // Messages may come from the output's own threads at any time, even at
    // rest: the handler holds the pipeline only while it handles one.
    auto *handle = new BusHandle;
    handle->pipeline = weak_from_this();
    // GLib's own locks hand the handle to the output's threads; this is the
    // order they can rely on (and a race detector can see).
    handle->ready.store(true, std::memory_order_release);
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, OnMessage, handle, [](gpointer h) { delete static_cast<BusHandle *>(h); });
    gst_object_unref(bus);
    return true;
}

void Pipeline::Wake() {
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

void Pipeline::CloseGate() {
    GstPad *pad = gst_element_get_static_pad(volume_, "sink");
    std::lock_guard lock(lock_);
    gateReached_ = false;
    prerolled_ = false;
    if (!gate_)
        gate_ = gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                                  OnGate, this, nullptr);
    gst_object_unref(pad);
}

void Pipeline::OpenGate() {
    gulong gate;
    {
        std::lock_guard lock(lock_);
        gate = std::exchange(gate_, 0);
    }
    if (!gate) return;
    GstPad *pad = gst_element_get_static_pad(volume_, "sink");
    gst_pad_remove_probe(pad, gate);
    gst_object_unref(pad);
}

void Pipeline::TearDown() {
    {
        // The sink's own queries need its server connection, which NULL closes.
        std::lock_guard closing(closing_);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    OpenGate();
}

HRESULT Pipeline::Load(std::shared_ptr<void> file, const std::string &location, double gain,
                       Clock::time_point deadline) {
    if (failed()) return E_FAIL;
    ended_.store(false);
    durationChanged_.store(true);
    soundEnd_.store(0);
    pieceLength_.store(0);
    rampEnd_.store(0);
    pushOnly_.store(false);
    g_object_set(source_, "location", location.c_str(), nullptr);
    SetGain(gain);
    CloseGate();
    auto self = shared_from_this();
    // The file stays open until the source has opened it by its name.
    worker_->Post([self, file] {
        if (gst_element_set_state(self->pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            self->failed_.store(true);
            self->Wake();
        }
    });
    std::unique_lock lock(lock_);
    const bool settled = changed_.wait_until(lock, deadline, [this] {
        return gateReached_ || prerolled_ || failed_.load() || ended_.load();
    });
    if (!settled) {
        wedged_.store(true);
        return VFW_E_TIMEOUT;
    }
    // A sink that prerolled with no sound reaching the gate had an empty stream.
    if (failed_.load() || !gateReached_) return VFW_E_CANNOT_RENDER;
    loadedOnce_.store(true);
    return S_OK;
}

void Pipeline::Play() {
    if (failed()) return;
    auto self = shared_from_this();
    worker_->Post([self] {
        if (self->failed()) return;
        gst_element_set_state(self->pipeline_, GST_STATE_PLAYING);
        self->OpenGate();
    });
}

void Pipeline::Halt() {
    if (fading_.load() || failed()) return;
    auto self = shared_from_this();
    const bool heard = !ended() && Position() > 0;
    if (!heard) {
        worker_->Post([self] { gst_element_set_state(self->pipeline_, GST_STATE_READY); });
        return;
    }
    RampGain(0.0);
    fading_.store(true);
    BeginSettling();
    worker_->Post([self] {
        const auto limit = Clock::now() + kFadeLimit;
        const auto faded = static_cast<gint64>(self->rampEnd_.load());
        while (Clock::now() < limit && !self->ended() && !self->failed() && self->Position() < faded)
            std::this_thread::sleep_for(kFadePoll);
        gst_element_set_state(self->pipeline_, GST_STATE_READY);
        self->fading_.store(false);
        EndSettling();
    });
}

bool Pipeline::Keepable() const {
    return !failed() && loadedOnce_.load() && output_->KeepsSinks() && generation_ == output_->generation();
}

void Pipeline::Retire(std::shared_ptr<Pipeline> pipeline) {
    if (!pipeline) return;
    Pipeline &p = *pipeline;
    // A wedged pipeline may never come to rest: nothing waits for it.
    const bool settles = !p.wedged_.load();
    if (settles) BeginSettling();
    auto job = [pipeline = std::move(pipeline), settles]() mutable {
        const bool rest = pipeline->Keepable() &&
                          gst_element_set_state(pipeline->pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
        if (!rest || !KeepIdlePipeline(pipeline, *pipeline->output_, pipeline->generation_)) pipeline->TearDown();
        pipeline = nullptr;
        if (settles) EndSettling();
    };
    // Behind a fade, or a change that may never return, it goes in its own
    // time; otherwise it is at rest before the caller goes on, ready for the
    // next start, unless the output holds it up. Past the wait the job may
    // end the pipeline: not touched again.
    Worker &worker = *p.worker_;
    if (p.fading_.load() || !settles)
        worker.Post(std::move(job));
    else
        worker.Call(std::move(job), Clock::now() + kRestWait);
}

void Pipeline::Discard(std::shared_ptr<Pipeline> pipeline) {
    if (!pipeline) return;
    Worker &worker = *pipeline->worker_;
    const bool settles = !pipeline->wedged_.load();
    if (settles) BeginSettling();
    worker.Post([pipeline = std::move(pipeline), settles]() mutable {
        pipeline->TearDown();
        pipeline = nullptr;
        if (settles) EndSettling();
    });
}

void Pipeline::SetGain(double gain) {
    std::lock_guard lock(lock_);
    gain_ = gain;
    if (ramp_) {
        if (GstControlBinding *binding = gst_object_get_control_binding(GST_OBJECT(volume_), "volume")) {
            gst_object_remove_control_binding(GST_OBJECT(volume_), binding);
            gst_object_unref(binding);
        }
        gst_timed_value_control_source_unset_all(GST_TIMED_VALUE_CONTROL_SOURCE(ramp_));
    }
    g_object_set(volume_, "volume", gain, nullptr);
}

void Pipeline::RampGain(double gain) {
    std::lock_guard lock(lock_);
    // One piece later than the last one through: the piece after it may be
    // on its way through the volume now, and a ramp that began inside it
    // would be skipped.
    const GstClockTime from = soundEnd_.load() + pieceLength_.load();
    double level = gain_;
    if (!ramp_) {
        ramp_ = gst_interpolation_control_source_new();
        g_object_set(ramp_, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    }
    if (from < rampEnd_.load()) gst_control_source_get_value(ramp_, from, &level);  // mid-ramp
    auto *points = GST_TIMED_VALUE_CONTROL_SOURCE(ramp_);
    // Each step leaves a curve that holds `level` up to `from`.
    gst_timed_value_control_source_unset_all(points);
    gst_timed_value_control_source_set(points, 0, level);
    if (from > 0) gst_timed_value_control_source_set(points, from, level);
    gst_timed_value_control_source_set(points, from + kRamp, gain);
    if (GstControlBinding *binding = gst_object_get_control_binding(GST_OBJECT(volume_), "volume"))
        gst_object_unref(binding);
    else
        gst_object_add_control_binding(GST_OBJECT(volume_),
                                       gst_direct_control_binding_new_absolute(GST_OBJECT(volume_), "volume", ramp_));
    // At a steady full level the element passes buffers through untouched,
    // and it looks again only when the level moves: it would skip the
    // ramp's first buffer.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(volume_), FALSE);
    rampEnd_.store(from + kRamp);
    gain_ = gain;
}

gint64 Pipeline::Position() const {
    gint64 ns = -1;
    if (!gst_element_query_position(sink_, GST_FORMAT_TIME, &ns)) return -1;
    return ns;
}

GstBusSyncReply Pipeline::OnMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *handle = static_cast<BusHandle *>(data);
    if (handle->ready.load(std::memory_order_acquire)) {
        try {
            Handle(*handle, message);
        } catch (...) {
            // Out of memory in a framework thread: nothing may unwind through it.
        }
    }
    // Nobody pops this bus: keep nothing on it. Dropping is ours to unref.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void Pipeline::Handle(BusHandle &handle, GstMessage *message) {
    if (auto self = handle.pipeline.lock()) {
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS:
                self->ended_.store(true, std::memory_order_release);
                self->Wake();
                break;
            case GST_MESSAGE_ERROR: {
                self->failed_.store(true, std::memory_order_release);
                self->Wake();
                if (FromTheOutput(message, self->sink_)) self->output_->SinkFailed();
                // Down to NULL: a sink whose server went away lets go of its connection.
                std::weak_ptr<Pipeline> failed = self;
                self->worker_->Post([failed] {
                    if (auto p = failed.lock()) p->TearDown();
                });
                break;
            }
            case GST_MESSAGE_ASYNC_DONE: {
                std::lock_guard lock(self->lock_);
                self->prerolled_ = true;
                self->changed_.notify_all();
                break;
            }
            case GST_MESSAGE_DURATION_CHANGED:
                self->durationChanged_.store(true, std::memory_order_release);
                break;
            default:
                break;
        }
    }
}

GstPadProbeReturn Pipeline::OnGate(GstPad *, GstPadProbeInfo *, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    self->gateReached_ = true;
    self->changed_.notify_all();
    return GST_PAD_PROBE_OK;  // stays blocked until the gate opens
}

GstPadProbeReturn Pipeline::OnSound(GstPad *, GstPadProbeInfo *info, gpointer data) {
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
        auto *self = static_cast<Pipeline *>(data);
        self->pieceLength_.store(GST_BUFFER_DURATION(buffer));
        self->soundEnd_.store(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
    }
    return GST_PAD_PROBE_OK;
}

void Pipeline::OnPadAdded(GstElement *, GstPad *pad, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    if (!IsAudio(pad)) return;  // left unlinked: a file without audio fails to load
    GstPad *level = gst_element_get_static_pad(self->volume_, "sink");
    GstPad *converted = gst_element_get_static_pad(self->resample_, "src");
    GstPad *convertIn = gst_element_get_static_pad(self->convert_, "sink");
    GstPad *output = gst_element_get_static_pad(self->sink_, "sink");
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // The converters stay out of the way of sound that the volume and the
    // output take as it is: negotiating through them and setting them up
    // costs every start. The volume's own check looks at its formats only.
    // Not while the pipeline goes down: the questions reach the sink, whose
    // connection to the server (shared by all its sinks) may be going with it.
    std::unique_lock closing(self->closing_, std::try_to_lock);
    const bool fits = closing.owns_lock() && caps && gst_pad_query_accept_caps(level, caps) &&
                      gst_pad_query_accept_caps(output, caps);
    if (closing.owns_lock()) closing.unlock();
    self->cutter_->Take(caps);
    if (caps) gst_caps_unref(caps);
    if (fits) {
        if (gst_pad_is_linked(converted)) gst_pad_unlink(converted, level);
        gst_pad_link_full(pad, level, GST_PAD_LINK_CHECK_NOTHING);
    } else if (!gst_pad_is_linked(convertIn)) {
        gst_pad_link_full(pad, convertIn, GST_PAD_LINK_CHECK_NOTHING);
        if (!gst_pad_is_linked(level)) gst_pad_link_full(converted, level, GST_PAD_LINK_CHECK_NOTHING);
    }
    // Cut before the volume, so that its changes are heard after the sink's short queue.
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      Cutter::OnData, self->cutter_.get(), nullptr);
    for (GstPad *p : {level, converted, convertIn, output}) gst_object_unref(p);
}

}  // namespace media::gst

#include "gst_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <thread>
#include <utility>

#include "gst_idle_pipelines.h"

namespace media::gst {

namespace {

// How long a graph's release waits for its pipeline to come to rest (well
// under a millisecond): a start right after a stop then finds it kept.
constexpr auto kRestWait = std::chrono::milliseconds(50);
// A fade is mixed within a period or two; past this (a stream that stalled) the pipeline stops anyway.
constexpr auto kFadeLimit = std::chrono::milliseconds(150);
constexpr auto kFadePoll = std::chrono::milliseconds(1);
// What the source reads at a time where it is pushed rather than pulled.
constexpr guint kReadBytes = 16 * 1024;
// Decoded buffers held for the mixer: enough that a voice never runs dry
// between two periods, few enough to stay small.
constexpr guint kQueuedBuffers = 4;

bool IsAudio(GstPad *pad) {
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool audio = false;
    if (caps && gst_caps_get_size(caps) > 0)
        audio = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    return audio;
}

// filesrc asks downstream for an allocator again each time decodebin
// relinks; now and then that query is never answered and the source waits
// on it forever. filesrc allocates its own buffers whatever the answer.
GstPadProbeReturn SkipAllocationQuery(GstPad *, GstPadProbeInfo *info, gpointer) {
    return GST_QUERY_TYPE(GST_PAD_PROBE_INFO_QUERY(info)) == GST_QUERY_ALLOCATION ? GST_PAD_PROBE_DROP
                                                                                   : GST_PAD_PROBE_OK;
}

GstCaps *CapsOf(Format format) {
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_F32, format.rate, format.channels, nullptr);
    return gst_audio_info_to_caps(&info);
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

// What the bus handler is given: the pipeline, held only while a message is handled.
struct Pipeline::BusHandle {
    std::atomic<bool> ready{false};
    std::weak_ptr<Pipeline> pipeline;
};

std::shared_ptr<Pipeline> Pipeline::Obtain(const std::shared_ptr<Output> &output) {
    if (auto kept = TakeIdlePipeline(*output)) return kept;
    std::shared_ptr<Pipeline> made(new Pipeline(output));
    if (!made->Make()) return nullptr;
    return made;
}

Pipeline::~Pipeline() {
    // Only reached at NULL (TearDown) or never built: no streaming thread is left.
    voice_.reset();
    if (!pipeline_) return;
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
}

bool Pipeline::Make() {
    worker_ = Worker::Start();
    if (!worker_) return false;
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstElement *pipeline = gst_pipeline_new(nullptr);
    if (!source || !decoder || !convert || !resample || !sink || !pipeline) {
        for (GstElement *e : {source, decoder, convert, resample, sink, pipeline})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    // With no queue after it the source is pulled by the demuxers that can;
    // one that only takes pushed data gets reads of this size.
    g_object_set(source, "blocksize", kReadBytes, nullptr);
    // The mixer takes the sound as it needs it, never waiting: no clock here.
    g_object_set(sink, "sync", FALSE, "max-buffers", kQueuedBuffers, "drop", FALSE, "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink *s, gpointer self) { return OnPreroll(GST_ELEMENT(s), self); };
    callbacks.eos = [](GstAppSink *s, gpointer self) { OnEos(GST_ELEMENT(s), self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, resample, sink, nullptr);
    pipeline_ = pipeline;
    source_ = source;
    convert_ = convert;
    resample_ = resample;
    sink_ = sink;
    // Caps are settled when data flows; checking them here only costs queries.
    auto link = [](GstElement *from, GstElement *to) {
        return gst_element_link_pads_full(from, "src", to, "sink", GST_PAD_LINK_CHECK_NOTHING);
    };
    if (!link(source, decoder) || !link(convert, resample)) return false;
    GstPad *read = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, SkipAllocationQuery, nullptr, nullptr);
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, OnSchedulingQuery, this, nullptr);
    gst_object_unref(read);
    g_signal_connect(decoder, "element-added", G_CALLBACK(OnElementAdded), this);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(OnPadAdded), this);
    // Messages may come from streaming threads at any time: the handler
    // holds the pipeline only while it handles one.
    auto *handle = new BusHandle;
    handle->pipeline = weak_from_this();
    // GLib's own locks hand the handle to the streaming threads; this is the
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

void Pipeline::TearDown() { gst_element_set_state(pipeline_, GST_STATE_NULL); }

HRESULT Pipeline::Load(std::shared_ptr<void> file, const std::string &location, std::shared_ptr<Mixer> mixer,
                       double gain, Clock::time_point deadline) {
    if (failed_.load() || wedged_.load()) return E_FAIL;
    if (voice_) mixer_->Remove(voice_);
    voice_.reset();
    played_.store(false);
    mixer_ = std::move(mixer);
    durationChanged_.store(true);
    pushOnly_.store(false);
    {
        std::lock_guard lock(lock_);
        soundReady_ = prerolled_ = false;
        reachedEnd_ = std::make_shared<std::atomic<bool>>(false);
    }
    GstCaps *caps = CapsOf(mixer_->format());
    g_object_set(sink_, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(source_, "location", location.c_str(), nullptr);
    auto self = shared_from_this();
    // The file stays open until the source has opened it by its name. The
    // sound is decoded ahead into the appsink; the mixer takes it from Play.
    worker_->Post([self, file] {
        if (gst_element_set_state(self->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            self->failed_.store(true);
            self->Wake();
        }
    });
    std::unique_lock lock(lock_);
    const bool settled = changed_.wait_until(lock, deadline, [this] {
        return soundReady_ || prerolled_ || reachedEnd_->load() || failed_.load();
    });
    if (!settled) {
        wedged_.store(true);
        return VFW_E_TIMEOUT;
    }
    // A sink that prerolled with no sound had an empty stream.
    if (failed_.load() || !soundReady_) return VFW_E_CANNOT_RENDER;
    auto ended = reachedEnd_;
    lock.unlock();
    voice_ = std::make_shared<Voice>(sink_, std::move(ended), gain);
    mixer_->Add(voice_);
    loadedOnce_.store(true);
    return S_OK;
}

void Pipeline::Play() {
    if (!voice_) return;
    played_.store(true);
    voice_->Start();
}

void Pipeline::Halt() {
    if (voice_) voice_->Fade();
}

void Pipeline::SetGain(double gain) {
    if (voice_) voice_->SetGain(gain);
}

gint64 Pipeline::Position() const {
    if (!voice_) return 0;
    const int rate = mixer_->format().rate;
    if (rate <= 0) return 0;
    return static_cast<gint64>(gst_util_uint64_scale_int(static_cast<guint64>(voice_->HeardFrames(mixer_->Heard())),
                                                         GST_SECOND, rate));
}

bool Pipeline::ended() const { return voice_ && voice_->Finished(mixer_->Heard()); }

bool Pipeline::failed() const {
    return failed_.load(std::memory_order_acquire) || wedged_.load() || (voice_ && voice_->lost());
}

bool Pipeline::Keepable() const { return !failed() && !forsaken_.load() && loadedOnce_.load(); }

void Pipeline::Retire(std::shared_ptr<Pipeline> pipeline) {
    if (!pipeline) return;
    Pipeline &p = *pipeline;
    // A wedged pipeline may never come to rest: nothing waits for it.
    const bool settles = !p.wedged_.load();
    if (settles) BeginSettling();
    const bool quiet = !p.played_.load() || p.voice_->quiet();
    auto job = [pipeline = std::move(pipeline), settles]() mutable {
        Pipeline &q = *pipeline;
        if (const auto voice = q.voice_) {
            // What it still gives (a fade) is mixed before it goes.
            const auto limit = Clock::now() + kFadeLimit;
            while (q.played_.load() && !voice->quiet() && Clock::now() < limit) std::this_thread::sleep_for(kFadePoll);
            q.mixer_->Remove(voice);
        }
        const bool rest =
            q.Keepable() && gst_element_set_state(q.pipeline_, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS;
        if (!rest || !KeepIdlePipeline(pipeline, *q.output_)) q.TearDown();
        pipeline = nullptr;
        if (settles) EndSettling();
    };
    // At rest in NULL: from READY a sound stopped mid-play left what it had
    // decoded ahead to open the next file's.
    // Behind a fade, or a change that may never return, it goes in its own
    // time; otherwise it is at rest before the caller goes on, ready for the
    // next start. Past the wait the job may end the pipeline: not touched again.
    Worker &worker = *p.worker_;
    if (!quiet || !settles)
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
        if (pipeline->voice_) pipeline->mixer_->Remove(pipeline->voice_);
        pipeline->TearDown();
        pipeline = nullptr;
        if (settles) EndSettling();
    });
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
    auto self = handle.pipeline.lock();
    if (!self) return;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            self->failed_.store(true, std::memory_order_release);
            self->Wake();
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

GstFlowReturn Pipeline::OnPreroll(GstElement *, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    self->soundReady_ = true;
    self->changed_.notify_all();
    return GST_FLOW_OK;
}

void Pipeline::OnEos(GstElement *, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    if (self->reachedEnd_) self->reachedEnd_->store(true, std::memory_order_release);
    self->changed_.notify_all();
}

void Pipeline::OnPadAdded(GstElement *, GstPad *pad, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    if (!IsAudio(pad)) return;  // left unlinked: a file without audio fails to load
    GstPad *output = gst_element_get_static_pad(self->sink_, "sink");
    GstPad *converted = gst_element_get_static_pad(self->resample_, "src");
    GstPad *convertIn = gst_element_get_static_pad(self->convert_, "sink");
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // The converters stay out of the way of sound that is in the stream's
    // format already: negotiating through them costs every start.
    const bool fits = caps && gst_pad_query_accept_caps(output, caps);
    if (caps) gst_caps_unref(caps);
    if (fits) {
        if (gst_pad_is_linked(converted)) gst_pad_unlink(converted, output);
        gst_pad_link_full(pad, output, GST_PAD_LINK_CHECK_NOTHING);
    } else if (!gst_pad_is_linked(convertIn)) {
        gst_pad_link_full(pad, convertIn, GST_PAD_LINK_CHECK_NOTHING);
        if (!gst_pad_is_linked(output)) gst_pad_link_full(converted, output, GST_PAD_LINK_CHECK_NOTHING);
    }
    for (GstPad *p : {output, converted, convertIn}) gst_object_unref(p);
}

}  // namespace media::gst

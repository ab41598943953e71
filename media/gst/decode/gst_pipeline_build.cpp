// Building a channel's pipeline: its elements, how the decoder's pad is
// linked, and the probes that shape how the file is read.
#include <gst/app/gstappsink.h>

#include "gst_decoding_elements.h"
#include "gst_pipeline.h"

namespace media::gst {

namespace {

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

std::shared_ptr<Pipeline> Pipeline::Make(std::shared_ptr<Output> output) {
    std::shared_ptr<Pipeline> made(new Pipeline(std::move(output)));
    if (!made->Build()) return nullptr;
    return made;
}

bool Pipeline::Build() {
    worker_ = Worker::Start();
    if (!worker_) return false;
    DecodingElements made;
    if (!made.Make()) return false;
    GstElement *source = made.source, *decoder = made.decoder, *convert = made.convert,
               *resample = made.resample, *sink = made.sink, *pipeline = made.pipeline;
    // With no queue after it the source is pulled by the demuxers that can;
    // one that only takes pushed data gets reads of this size.
    g_object_set(source, "blocksize", kReadBytes, nullptr);
    // The mixer takes the sound as it needs it, never waiting: no clock here.
    // Its end is told at once, not once the mixer has taken what is queued:
    // a start waits for it where a sound is shorter than two buffers.
    g_object_set(sink, "sync", FALSE, "max-buffers", kQueuedBuffers, "drop", FALSE, "enable-last-sample", FALSE,
                 "wait-on-eos", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink *s, gpointer self) { return OnPreroll(GST_ELEMENT(s), self); };
    callbacks.eos = [](GstAppSink *s, gpointer self) { OnEos(GST_ELEMENT(s), self); };
    callbacks.new_sample = [](GstAppSink *, gpointer self) { return OnSample(self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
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
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_BUFFER, OnRead, this, nullptr);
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
            {
                // Nothing more is taken from it: its voice ends once what was mixed is heard.
                std::lock_guard hold(self->fileLock_);
                if (self->cut_) self->cut_->store(true, std::memory_order_release);
            }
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

}  // namespace media::gst

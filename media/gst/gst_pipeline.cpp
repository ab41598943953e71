#include "gst_pipeline.h"

namespace media::gst {

namespace {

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

}  // namespace

Pipeline::~Pipeline() { Destroy(); }

void Pipeline::Destroy() {
    if (!parts_.pipeline) return;
    // Down to READY or NULL the streaming threads stop, so no handler runs on
    // us afterwards.
    bool keep = prerolledOnce_ && parts_.output->KeepsSinks() &&
                gst_element_set_state(parts_.pipeline, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    if (!keep) gst_element_set_state(parts_.pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(parts_.pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_handler_disconnect(parts_.decoder, padAdded_);
    if (!keep || !KeepIdlePipeline(parts_)) {
        gst_element_set_state(parts_.pipeline, GST_STATE_NULL);
        gst_object_unref(parts_.pipeline);
    }
    parts_ = PipelineElements{};
    padAdded_ = 0;
    prerolledOnce_ = false;
}

bool Pipeline::Make(const std::shared_ptr<Output> &output) {
    GstElement *sink = output->MakeSink();
    if (!sink) return false;
    gst_object_ref_sink(sink);
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *volume = gst_element_factory_make("volume", nullptr);
    if (!source || !queue || !decoder || !convert || !resample || !volume) {
        for (GstElement *e : {source, queue, decoder, convert, resample, volume})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        gst_object_unref(sink);
        return false;
    }
    GstElement *pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, queue, decoder, convert, resample, volume, sink, nullptr);
    gst_object_unref(sink);  // the bin holds it now
    // Caps are settled when data flows; checking them here only costs queries.
    auto link = [](GstElement *from, GstElement *to) {
        return gst_element_link_pads_full(from, "src", to, "sink", GST_PAD_LINK_CHECK_NOTHING);
    };
    if (!link(source, queue) || !link(queue, decoder) || !link(convert, resample) || !link(resample, volume) ||
        !link(volume, sink)) {
        gst_object_unref(pipeline);
        return false;
    }
    GstPad *read = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, SkipAllocationQuery, nullptr, nullptr);
    gst_object_unref(read);
    parts_ = {pipeline, source, decoder, convert, volume, sink, output};
    return true;
}

HRESULT Pipeline::Build(const std::string &location, const std::shared_ptr<Output> &output, double gain,
                        std::chrono::milliseconds preroll) {
    Destroy();
    if (!(output->KeepsSinks() && TakeIdlePipeline(*output, parts_)) && !Make(output)) {
        return VFW_E_CANNOT_RENDER;
    }
    g_object_set(parts_.source, "location", location.c_str(), nullptr);
    SetGain(gain);
    padAdded_ = g_signal_connect(parts_.decoder, "pad-added", G_CALLBACK(OnPadAdded), this);

    GstBus *bus = gst_element_get_bus(parts_.pipeline);
    gst_bus_set_sync_handler(bus, OnMessage, this, nullptr);
    gst_object_unref(bus);
    {
        std::lock_guard lock(prerollLock_);
        prerolled_ = failed_ = false;
    }
    ended_.store(false);
    durationChanged_.store(true);

    // Watches only the preroll: it goes with the first buffer.
    hasSound_.store(false);
    GstPad *volumeIn = gst_element_get_static_pad(parts_.volume, "sink");
    gst_pad_add_probe(volumeIn, GST_PAD_PROBE_TYPE_BUFFER, OnFirstBuffer, this, nullptr);
    gst_object_unref(volumeIn);

    HRESULT result = VFW_E_CANNOT_RENDER;
    if (gst_element_set_state(parts_.pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE) {
        std::unique_lock lock(prerollLock_);
        prerollDone_.wait_for(lock, preroll, [this] { return prerolled_ || failed_; });
        if (!failed_ && prerolled_)
            result = hasSound_.load() ? S_OK : VFW_E_CANNOT_RENDER;
        else if (!failed_)
            result = VFW_E_TIMEOUT;
    }
    if (result != S_OK) {
        Destroy();
        return result;
    }
    prerolledOnce_ = true;
    return S_OK;
}

GstBusSyncReply Pipeline::OnMessage(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self->ended_.store(true, std::memory_order_release);
            break;
        case GST_MESSAGE_ERROR: {
            self->ended_.store(true, std::memory_order_release);
            std::lock_guard lock(self->prerollLock_);
            self->failed_ = true;
            self->prerollDone_.notify_all();
            break;
        }
        case GST_MESSAGE_ASYNC_DONE: {
            std::lock_guard lock(self->prerollLock_);
            self->prerolled_ = true;
            self->prerollDone_.notify_all();
            break;
        }
        case GST_MESSAGE_DURATION_CHANGED:
            self->durationChanged_.store(true, std::memory_order_release);
            break;
        default:
            break;
    }
    // Nobody pops this bus: keep nothing on it. Dropping is ours to unref.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstPadProbeReturn Pipeline::OnFirstBuffer(GstPad *, GstPadProbeInfo *, gpointer data) {
    static_cast<Pipeline *>(data)->hasSound_.store(true);
    return GST_PAD_PROBE_REMOVE;
}

void Pipeline::OnPadAdded(GstElement *, GstPad *pad, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    if (!IsAudio(pad)) return;  // left unlinked: a file without audio fails its preroll
    GstPad *target = gst_element_get_static_pad(self->parts_.convert, "sink");
    if (!gst_pad_is_linked(target)) gst_pad_link(pad, target);
    gst_object_unref(target);
}

}  // namespace media::gst

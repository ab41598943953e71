#include "gst_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

namespace media::gst {

// One capture stream; filled from its sink's streaming thread.
struct CaptureOutput::Slot {
    std::mutex *lock = nullptr;
    Stream stream;
};

namespace {

GstFlowReturn OnSample(GstAppSink *sink, gpointer data) {
    auto *slot = static_cast<CaptureOutput::Slot *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    GstAudioInfo info;
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *first = reinterpret_cast<const float *>(map.data);
        std::lock_guard lock(*slot->lock);
        slot->stream.rate = GST_AUDIO_INFO_RATE(&info);
        slot->stream.channels = GST_AUDIO_INFO_CHANNELS(&info);
        slot->stream.samples.insert(slot->stream.samples.end(), first, first + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void OnSinkGone(gpointer data, GObject *) {
    auto *slot = static_cast<CaptureOutput::Slot *>(data);
    std::lock_guard lock(*slot->lock);
    slot->stream.released = true;
}

}  // namespace

CaptureOutput::CaptureOutput() = default;
CaptureOutput::~CaptureOutput() = default;

GstElement *CaptureOutput::MakeSink() {
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return nullptr;
    GstCaps *caps = gst_caps_from_string("audio/x-raw,format=" GST_AUDIO_NE(F32) ",layout=interleaved");
    g_object_set(sink, "caps", caps, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    auto slot = std::make_unique<Slot>();
    slot->lock = &lock_;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, slot.get(), nullptr);
    g_object_weak_ref(G_OBJECT(sink), OnSinkGone, slot.get());
    std::lock_guard lock(lock_);
    slots_.push_back(std::move(slot));
    return sink;
}

size_t CaptureOutput::streamCount() const {
    std::lock_guard lock(lock_);
    return slots_.size();
}

CaptureOutput::Stream CaptureOutput::stream(size_t index) const {
    std::lock_guard lock(lock_);
    return index < slots_.size() ? slots_[index]->stream : Stream{};
}

}  // namespace media::gst

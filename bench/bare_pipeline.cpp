// The framework floor: a bare GStreamer pipeline of the shape the library
// builds for a file, driven directly, with no layer of ours in between.
#include <gst/gst.h>

#include <array>

#include "contestant.h"

namespace {

constexpr int kStartupTests = 5000;
constexpr GstClockTime kStateTimeout = 200 * GST_MSECOND;

void LinkDecoded(GstElement *, GstPad *pad, gpointer convert) {
    GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(convert), "sink");
    if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

GstElement *BuildPipeline(const std::string &path) {
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *src = gst_element_factory_make("filesrc", nullptr);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    GstElement *decode = gst_element_factory_make("decodebin", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *volume = gst_element_factory_make("volume", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (!pipeline || !src || !queue || !decode || !convert || !resample || !volume || !sink) {
        for (GstElement *e : {pipeline, src, queue, decode, convert, resample, volume, sink})
            if (e) gst_object_unref(e);
        return nullptr;
    }
    g_object_set(src, "location", path.c_str(), nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, queue, decode, convert, resample, volume, sink, nullptr);
    if (!gst_element_link_many(src, queue, decode, nullptr) ||
        !gst_element_link_many(convert, resample, volume, sink, nullptr)) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    g_signal_connect(decode, "pad-added", G_CALLBACK(LinkDecoded), convert);
    return pipeline;
}

// The raw state plus position query.
bool RunningPastZero(GstElement *pipeline) {
    GstState state = GST_STATE_NULL;
    gst_element_get_state(pipeline, &state, nullptr, kStateTimeout);
    if (state != GST_STATE_PLAYING) return false;
    gint64 position = 0;
    return gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position > 0;
}

class BarePipeline final : public Contestant {
public:
    std::string Name() const override { return "bare pipeline"; }

    bool Init() override { return gst_init_check(nullptr, nullptr, nullptr); }

    int Start(const std::string &path) override {
        int slot = 0;
        while (slot < 8 && pipelines_[slot]) ++slot;
        if (slot == 8) return -1;
        GstElement *pipeline = BuildPipeline(path);
        if (!pipeline) return -1;
        pipelines_[slot] = pipeline;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        for (int n = 0; n < kStartupTests; ++n)
            if (RunningPastZero(pipeline)) return slot;
        Stop(slot);
        return -1;
    }

    bool Playing(int slot) override { return pipelines_[slot] && RunningPastZero(pipelines_[slot]); }

    bool AnyPlaying() override {
        for (GstElement *p : pipelines_)
            if (p && RunningPastZero(p)) return true;
        return false;
    }

    void Stop(int slot) override {
        if (!pipelines_[slot]) return;
        gst_element_set_state(pipelines_[slot], GST_STATE_NULL);
        gst_object_unref(pipelines_[slot]);
        pipelines_[slot] = nullptr;
    }

    void Dispose() override {
        for (int slot = 0; slot < 8; ++slot) Stop(slot);
    }

private:
    std::array<GstElement *, 8> pipelines_{};
};

}  // namespace

std::unique_ptr<Contestant> MakeBarePipeline() { return std::make_unique<BarePipeline>(); }

// The GStreamer adapter's classes, registered at the process's first CoInitializeEx.
#include <stdexcept>

#include "class_registry.h"
#include "gst_graph.h"
#include "gst_file.h"
#include "gst_retired_pipelines.h"
#include "gst_output.h"
#include "sound_store.h"
#include "stream_feeder.h"

namespace {

// What starting the framework opens at most: its wake-up pipes, the plugin
// scanner's socket and the registry.
constexpr int kDescriptorsToStart = 16;

// What audio playback loads, at m_Init rather than in the first start (which
// may then run where memory or descriptors are short): the pipeline's own
// elements and the parsers and decoders of the formats it plays. The
// ALSA stream, where there is no server, loads its own elements. Demuxers and decoders for video, and
// every other plugin, stay unloaded until a file needs one.
constexpr const char *kPlaybackFeatures[] = {
    "filesrc", "decodebin", "typefind", "audioconvert", "audioresample", "appsink",
    "wavparse", "alawdec", "mulawdec", "oggdemux", "vorbisdec", "opusdec", "flacparse", "flacdec",
    "mpegaudioparse", "mpg123audiodec",
};

void PreloadPlugins() {
    for (const char *name : kPlaybackFeatures)
        if (GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), name)) {
            if (GstPluginFeature *loaded = gst_plugin_feature_load(feature)) gst_object_unref(loaded);
            gst_object_unref(feature);
        }
    // The type finders of the formats above live in one plugin with the rest of them.
    if (GstPlugin *finders = gst_plugin_load_by_name("typefindfunctions")) gst_object_unref(finders);
    // One of each of the pipeline's own elements also sets up their classes.
    for (const char *name : {"filesrc", "decodebin", "audioconvert", "audioresample", "appsink"})
        if (GstElement *element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
}

}  // namespace

void media::RegisterPlatformClasses() {
    // GLib ends the process when it cannot make the pipes it starts with:
    // without descriptors to spare, the framework is not started now (a
    // later initialisation tries again).
    if (!media::gst::DescriptorsToSpare(kDescriptorsToStart)) throw std::runtime_error("no descriptors to spare");
    // Never deinitialised: GStreamer cannot start again after gst_deinit.
    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer did not start");
    PreloadPlugins();
    RegisterClass(CLSID_FilterGraph, media::gst::Graph::Create);
    SetInitializeHandler([] { media::gst::CurrentOutput()->Refresh(); });
    // The output first: a pipeline that comes to rest meanwhile is then not kept.
    SetUninitializeHandler([] {
        media::gst::CurrentOutput()->Close();
        media::gst::FreeRetiredPipelines();
        media::gst::SoundStore::Instance().Clear();
        media::gst::StreamFeeder::Instance().Stop();
    });
}

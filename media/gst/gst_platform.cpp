// The GStreamer adapter's classes, registered at the process's first CoInitializeEx.
#include <stdexcept>

#include "class_registry.h"
#include "gst_graph.h"
#include "gst_file.h"
#include "gst_idle_pipelines.h"
#include "gst_output.h"

namespace {

// What starting the framework opens at most: its wake-up pipes, the plugin
// scanner's socket and the registry.
constexpr int kDescriptorsToStart = 16;

void Load(GList *features) {
    for (GList *f = features; f; f = f->next)
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(f->data))) gst_object_unref(loaded);
    gst_plugin_feature_list_free(features);
}

GList *Factories(GstElementFactoryListType type) {
    return gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
}

// What a first start would load: the pipeline's own elements, the sinks the
// automatic sink tries, the type finders and what decodebin picks for audio.
// Loading them here keeps that cost out of the first start.
void PreloadPlugins() {
    // One of each of the pipeline's own elements also sets up their classes.
    for (const char *name : {"filesrc", "queue", "decodebin", "audioconvert", "audioresample", "volume",
                             "fakesink"})
        if (GstElement *element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
    Load(Factories(GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO));
    Load(gst_type_find_factory_get_list());
    Load(Factories(GST_ELEMENT_FACTORY_TYPE_DEMUXER));
    Load(Factories(GST_ELEMENT_FACTORY_TYPE_PARSER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO));
    Load(Factories(GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO));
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
        media::gst::FreeIdlePipelines();
    });
}

// The GStreamer adapter's classes, registered at the process's first CoInitializeEx.
#include <stdexcept>

#include "class_registry.h"
#include "gst_graph.h"

namespace {

// Pipelines load these plugins anyway; loading them here keeps that out of the first start.
void PreloadPlugins() {
    for (const char *name : {"filesrc", "queue", "decodebin", "typefind", "audioconvert", "audioresample",
                             "volume", "autoaudiosink"}) {
        if (GstElementFactory *factory = gst_element_factory_find(name)) {
            if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                gst_object_unref(loaded);
            gst_object_unref(factory);
        }
    }
}

}  // namespace

void media::RegisterPlatformClasses() {
    // Never deinitialised: GStreamer cannot start again after gst_deinit.
    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer did not start");
    PreloadPlugins();
    RegisterClass(CLSID_FilterGraph, media::gst::Graph::Create);
}

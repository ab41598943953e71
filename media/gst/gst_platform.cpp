// The GStreamer adapter's classes, registered at the process's first CoInitializeEx.
#include <stdexcept>

#include "class_registry.h"
#include "gst_graph.h"
#include "gst_idle_pipelines.h"
#include "gst_output.h"

namespace {

// The elements every pipeline has, made once so that their plugins are
// loaded and their classes set up before the first start. The parsers and
// decoders are loaded by the first file that needs them: loading them all
// here would cost every host their memory and time for formats it may
// never play. The output's plugin is loaded by the output's probe.
void PreloadPlugins() {
    for (const char *name : {"filesrc", "decodebin", "volume"})
        if (GstElement *element = gst_element_factory_make(name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
}

}  // namespace

void media::RegisterPlatformClasses() {
    // Never deinitialised: GStreamer cannot start again after gst_deinit.
    if (!gst_init_check(nullptr, nullptr, nullptr)) throw std::runtime_error("GStreamer did not start");
    PreloadPlugins();
    RegisterClass(CLSID_FilterGraph, media::gst::Graph::Create);
    SetInitializeHandler([] { media::gst::CurrentOutput()->Refresh(); });
    SetUninitializeHandler([] {
        media::gst::FreeIdlePipelines();
        media::gst::CurrentOutput()->Close();
    });
}

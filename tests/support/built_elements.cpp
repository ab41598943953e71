#include "built_elements.h"

#include <gst/gst.h>

#include <atomic>

namespace e2e {

namespace {

std::atomic<int> g_pipelines{0};
std::atomic<int> g_sinks{0};
std::atomic<int> g_live{0};

void OnElementNew(GstTracer *, GstClockTime, GstElement *element) {
    if (GST_IS_PIPELINE(element)) {
        g_pipelines.fetch_add(1);
        g_live.fetch_add(1);
        g_object_weak_ref(G_OBJECT(element), [](gpointer, GObject *) { g_live.fetch_sub(1); }, nullptr);
    } else if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)) {
        GstElementFactory *factory = gst_element_get_factory(element);
        if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "appsink") != 0) g_sinks.fetch_add(1);
    }
}

// A tracer of our own: registering a hook is all it takes to be called, no
// GST_TRACERS setting needed. Lives as long as the process.
void StartCounting() {
    gst_init(nullptr, nullptr);
    const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "ChanplayTestElementCounter",
                                                     sizeof(GstTracerClass), nullptr, sizeof(GstTracer), nullptr,
                                                     GTypeFlags(0));
    auto *tracer = static_cast<GstTracer *>(g_object_new(type, nullptr));
    gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(OnElementNew));
}

}  // namespace

BuiltElements ElementsBuilt() {
    static const bool started = (StartCounting(), true);
    (void)started;
    return {g_pipelines.load(), g_sinks.load(), g_live.load()};
}

}  // namespace e2e

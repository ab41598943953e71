/*
 * Registers a GStreamer tracer whose element-new hook adds one to a tally per factory name.
 * Elements can be made on different threads, so the hook and Made take the same lock.
 */
#include "element_count.h"

#include <gst/gst.h>

#include <map>
#include <mutex>
#include <string>

namespace elementcount {

namespace {

std::mutex g_lock;
std::map<std::string, int> g_made;

void OnElementNew(GObject *, GstClockTime, GstElement *element) {
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory) return;
    std::lock_guard lock(g_lock);
    ++g_made[GST_OBJECT_NAME(factory)];
}

}  // namespace

struct Counter {
    GstTracer parent;
};
struct CounterClass {
    GstTracerClass parent;
};

G_DEFINE_TYPE(Counter, counter, GST_TYPE_TRACER)

void counter_class_init(CounterClass *) {}
void counter_init(Counter *self) {
    gst_tracing_register_hook(GST_TRACER(self), "element-new", G_CALLBACK(OnElementNew));
}

void Start() {
    // The static local makes the tracer once, however often Start is called, and keeps its
    // reference for the rest of the process; gst_init must come before the type is used.
    static GObject *counter = [] {
        gst_init(nullptr, nullptr);
        return G_OBJECT(g_object_new(counter_get_type(), nullptr));
    }();
    (void)counter;
}

int Made(const char *name) {
    std::lock_guard lock(g_lock);
    auto it = g_made.find(name);
    return it == g_made.end() ? 0 : it->second;
}

}  // namespace elementcount

/*
 * Delays pipeline teardown by sleeping in a tracer hook, on the thread that makes the state
 * change. The constructor installs the hook once, then sets the delay; the destructor only zeroes
 * it, leaving the hook in place but idle. The delay is one value for the whole process, so
 * overlapping objects overwrite each other's.
 */
#include "slow_teardown.h"

#include <gst/gst.h>

#include <atomic>
#include <thread>

namespace e2e {

namespace {

std::atomic<int> g_extraMs{0};

void OnChangeState(GstTracer *, GstClockTime, GstElement *element, GstStateChange transition) {
    const int extra = g_extraMs.load();
    // Only the pipeline itself waits; its child elements also pass through here and would
    // otherwise multiply the delay.
    if (extra > 0 && GST_IS_PIPELINE(element) && GST_STATE_TRANSITION_NEXT(transition) == GST_STATE_NULL)
        std::this_thread::sleep_for(std::chrono::milliseconds(extra));
}

// A tracer of our own, registered once; it lives as long as the process.
void Hook() {
    static const bool hooked = [] {
        gst_init(nullptr, nullptr);
        const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "ChanplayTestSlowTeardown",
                                                         sizeof(GstTracerClass), nullptr, sizeof(GstTracer),
                                                         nullptr, GTypeFlags(0));
        auto *tracer = static_cast<GstTracer *>(g_object_new(type, nullptr));
        gst_tracing_register_hook(tracer, "element-change-state-pre", G_CALLBACK(OnChangeState));
        return true;
    }();
    (void)hooked;
}

}  // namespace

SlowTeardowns::SlowTeardowns(std::chrono::milliseconds extra) {
    Hook();
    g_extraMs.store(static_cast<int>(extra.count()));
}

SlowTeardowns::~SlowTeardowns() { g_extraMs.store(0); }

}  // namespace e2e

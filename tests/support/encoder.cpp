/*
 * Builds a GStreamer pipeline from text and blocks the caller until it reports end of stream or an
 * error, or the limit passes.
 */
#include "encoder.h"

#include <gst/gst.h>

namespace testfiles {

bool RunToEnd(const std::string &line, std::chrono::seconds limit, std::string *why) {
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.c_str(), &error);
    if (!pipeline) {
        if (why) *why = error ? error->message : "cannot be built";
        g_clear_error(&error);
        return false;
    }
    // gst_parse_launch can return a pipeline and still set an error, so it is freed here too.
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *done = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(limit.count()) * GST_SECOND,
                                                  static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (!ok && why) *why = done ? "the stream failed" : "not done in time";
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace testfiles

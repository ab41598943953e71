// The elements every decoding pipeline of ours is made of,
//   filesrc ! decodebin ! audioconvert ! audioresample ! appsink
// made together and added to a new pipeline, or none at all.
#pragma once

#include <gst/gst.h>

#include <initializer_list>

namespace media::gst {

struct DecodingElements {
    GstElement *source = nullptr;
    GstElement *decoder = nullptr;
    GstElement *convert = nullptr;
    GstElement *resample = nullptr;
    GstElement *sink = nullptr;
    GstElement *pipeline = nullptr;  // holds the others once made

    // All of them, in the pipeline, unlinked; false (and none kept) when one cannot be made.
    bool Make() {
        source = gst_element_factory_make("filesrc", nullptr);
        decoder = gst_element_factory_make("decodebin", nullptr);
        convert = gst_element_factory_make("audioconvert", nullptr);
        resample = gst_element_factory_make("audioresample", nullptr);
        sink = gst_element_factory_make("appsink", nullptr);
        pipeline = gst_pipeline_new(nullptr);
        if (!source || !decoder || !convert || !resample || !sink || !pipeline) {
            for (GstElement *e : {source, decoder, convert, resample, sink, pipeline})
                if (e) gst_object_unref(gst_object_ref_sink(e));
            *this = {};
            return false;
        }
        gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, resample, sink, nullptr);
        return true;
    }
};

}  // namespace media::gst

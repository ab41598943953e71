// Pipelines whose graphs are gone, kept in READY for later files: making,
// adding and linking the elements, and opening the output, is paid once per
// channel instead of once per file. Only for outputs that keep their sinks.
#pragma once

#include <gst/gst.h>

#include <memory>

#include "gst_output.h"

namespace media::gst {

// A channel's pipeline with the elements of it that each file touches.
struct PipelineElements {
    GstElement *pipeline = nullptr;  // the rest are its children
    GstElement *source = nullptr;
    GstElement *decoder = nullptr;
    GstElement *convert = nullptr;
    GstElement *volume = nullptr;
    GstElement *sink = nullptr;
    std::shared_ptr<Output> output;  // made the sink
};

// Takes a pipeline kept for `output`, and frees those kept for any other.
bool TakeIdlePipeline(const Output &output, PipelineElements &idle);
// Keeps `idle` for a later file; false, leaving it to the caller, when full.
bool KeepIdlePipeline(PipelineElements &idle);
// Frees every kept pipeline, and with them their outputs' sinks.
void FreeIdlePipelines();

}  // namespace media::gst

// Pipelines whose graphs are gone, kept at rest (NULL) for later files: making,
// adding and linking the elements is paid once per channel instead of once
// per file. Kept for the output they were made for.
#pragma once

#include <chrono>
#include <memory>

#include "gst_output.h"

namespace media::gst {

class Pipeline;

// Takes a pipeline kept for `output`, and frees those kept for any other;
// null when there is none.
std::shared_ptr<Pipeline> TakeIdlePipeline(const Output &output);
// Keeps `pipeline` for a later file; false, leaving it to the caller, when full.
bool KeepIdlePipeline(std::shared_ptr<Pipeline> pipeline, const Output &output);
// Frees every kept pipeline, once those still fading out have come to rest,
// and waits a bounded time for them to be gone.
void FreeIdlePipelines();

// Pipelines on their way to rest (fading out, or being freed): counted so
// that FreeIdlePipelines can wait for them.
void BeginSettling();
void EndSettling();

}  // namespace media::gst

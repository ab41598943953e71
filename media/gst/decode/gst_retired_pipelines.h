// Pipelines whose graphs are gone. One thread of the adapter's own takes
// them in turn: it lets what each still gives (a stop's fade) be mixed,
// brings it to rest (NULL) and keeps it for a later file, or ends it. A
// caller hands a pipeline on and goes on at once; it waits only while the
// queue is full, never for a teardown. Kept pipelines are kept for the
// output they were made for: making, adding and linking the elements is
// paid once per channel instead of once per file.
#pragma once

#include <chrono>
#include <memory>

#include "gst_output.h"

namespace media::gst {

class Pipeline;

// Hands `pipeline` on to be kept once at rest, or ended where `keep` is
// false (or it cannot be kept). Waits while the queue is full. Called on
// the way down (a graph's last release): never throws, and with no thread
// or memory to queue it, brings it to rest on the caller's thread.
void RetirePipeline(std::shared_ptr<Pipeline> pipeline, bool keep) noexcept;
// A pipeline kept for `output`, waiting up to `wait` for one on its way to
// rest; null when there is none. Those kept for any other output are ended
// first.
std::shared_ptr<Pipeline> TakeKeptPipeline(const Output &output, std::chrono::milliseconds wait);
// Ends every pipeline on its way to rest or kept, then the thread, waiting
// a bounded time for them.
void FreeRetiredPipelines();

// A pipeline at rest: kept unless as many are kept as can be used; false,
// leaving it to the caller, then.
bool KeepPipeline(std::shared_ptr<Pipeline> pipeline, const Output &output);

}  // namespace media::gst

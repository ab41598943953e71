// The output the adapter's graphs use, chosen by a test or a benchmark: the
// library as shipped always uses the system's.
#pragma once

#include <memory>

#include "gst_output.h"

namespace media::gst {

// Graphs built from now on use `output`; null goes back to the system output.
void SetOutput(std::shared_ptr<Output> output);

}  // namespace media::gst

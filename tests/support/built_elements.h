// Counts the pipelines and sinks GStreamer makes in this process, through
// the framework's own tracing hooks: the library takes no part in it.
#pragma once

namespace e2e {

struct BuiltElements {
    int pipelines = 0;
    int sinks = 0;
};

// Made since the first call, which starts the count (and GStreamer).
BuiltElements ElementsBuilt();

}  // namespace e2e

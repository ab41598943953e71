// Counts the pipelines and sinks GStreamer makes in this process, through
// the framework's own tracing hooks: the library takes no part in it. Each
// channel's pipeline is one pipeline; its appsink is not counted as a sink.
#pragma once

namespace e2e {

struct BuiltElements {
    int pipelines = 0;
    int sinks = 0;  // output sinks (pulsesink, alsasink, fakesink...): the library makes none per channel
    int live = 0;   // pipelines made that still exist
};

// Made since the first call, which starts the count (and GStreamer).
BuiltElements ElementsBuilt();

// Pipelines made since this was made, and how many more or fewer are alive.
struct PipelinesSince {
    BuiltElements before = ElementsBuilt();
    int made() const { return ElementsBuilt().pipelines - before.pipelines; }
    int alive() const { return ElementsBuilt().live - before.live; }
};

}  // namespace e2e

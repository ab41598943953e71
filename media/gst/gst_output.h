// Where the GStreamer adapter's graphs send their sound. The system's audio
// output is the default; tests and benchmarks choose a silent or a capturing
// output here. The library itself never changes the choice.
#pragma once

#include <gst/gst.h>

#include <memory>

namespace media::gst {

// Makes the sink of each graph.
class Output {
public:
    virtual ~Output() = default;
    // A new sink element (floating reference) for one graph; null when none can be made.
    virtual GstElement *MakeSink() = 0;
    // Whether a sink, once its graph is gone, may wait idle for a later file
    // rather than be made anew for each.
    virtual bool KeepsSinks() const { return false; }
};

// GStreamer's automatic audio sink: the machine's device, or a silent
// real-time sink where it has none.
std::shared_ptr<Output> SystemOutput();

// Discards the sound but renders it against the clock, so positions advance in real time.
std::shared_ptr<Output> SilentOutput();

// Graphs built from now on use `output`; null goes back to the system output.
void SetOutput(std::shared_ptr<Output> output);
std::shared_ptr<Output> CurrentOutput();

}  // namespace media::gst

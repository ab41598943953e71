// Where the GStreamer adapter's graphs send their sound. The system's audio
// output is the default; tests and benchmarks choose a silent or a capturing
// output here. The library itself never changes the choice.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>

namespace media::gst {

// Makes the sink of each graph.
class Output {
public:
    virtual ~Output() = default;
    // A new sink element (floating reference) for one graph; null when none
    // can be made. Returns within a bounded time.
    virtual GstElement *MakeSink() = 0;
    // Whether a sink, once its graph is gone, may wait idle for a later file
    // rather than be made anew for each.
    virtual bool KeepsSinks() const { return false; }
    // Changes whenever sinks made before may no longer reach the output a
    // new one would; kept pipelines of another generation are not reused.
    virtual uint64_t generation() const { return 0; }
    // A sink of this output raised an error: what is reachable may have changed.
    virtual void SinkFailed() {}
    // The library starts again: look at what is reachable now.
    virtual void Refresh() {}
    // The library ends: give back whatever is held between graphs.
    virtual void Close() {}
};

// The machine's sound server (PulseAudio, or PipeWire's PulseAudio service)
// or, without one, its ALSA device; never a silent stand-in. Probed at
// Refresh and again whenever the set of outputs may have changed; makes no
// sink when nothing is reachable.
std::shared_ptr<Output> SystemOutput();

// Discards the sound but renders it against the clock, so positions advance in real time.
std::shared_ptr<Output> SilentOutput();

// Graphs built from now on use `output`; null goes back to the system output.
void SetOutput(std::shared_ptr<Output> output);
std::shared_ptr<Output> CurrentOutput();

// What the sink holds ahead of the ear, in microseconds: short, so that a
// volume change or a stop is heard promptly, long enough not to drop out.
constexpr gint64 kSinkBufferUs = 40000;
constexpr gint64 kSinkLatencyUs = 10000;

}  // namespace media::gst

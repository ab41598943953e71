// The null sink's monitor, recorded with the time each sample was played,
// so that a call a host stamped can be set against what was heard after it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sound_server.h"

// What the null sink played: mono (the mean of its two channels) at kRate,
// in blocks as the server handed them out.
struct Heard {
    static constexpr int kRate = 48000;
    std::vector<float> samples;
    // Each block's first sample and the time (CLOCK_MONOTONIC s) it was played.
    std::vector<std::pair<long, double>> blocks;
    // Whether block times are the server's own (PipeWire's cycle times) or
    // when the recorder received them (PulseAudio), later by scheduling.
    bool exact = false;

    // When sample `index` was played: its block's time plus its place in the block.
    double TimeOf(long index) const;
    // The sample played at `time` (clamped to the recording).
    long IndexAt(double time) const;
    double seconds() const { return static_cast<double>(samples.size()) / kRate; }
};

class Monitor {
public:
    // Records the sink "out" of the server of `kind`; throws when it cannot.
    static std::unique_ptr<Monitor> Start(soundserver::Server::Kind kind);
    virtual ~Monitor() = default;
    // A copy of what was recorded so far.
    Heard Take() const;
    // Waits until the recording reaches `time` (5 s at most) and takes it.
    Heard TakeUntil(double time) const;

protected:
    explicit Monitor(bool exact) { heard_.exact = exact; }
    // Adds interleaved stereo frames played (or received) at `time`.
    void Add(const float *frames, std::size_t count, double time);

private:
    mutable std::mutex lock_;
    Heard heard_;
};

// The two ways of recording: parec, stamped as its reads arrive; a native
// PipeWire stream, stamped with the graph's cycle times.
std::unique_ptr<Monitor> StartParecMonitor();
std::unique_ptr<Monitor> StartPipeWireMonitor();

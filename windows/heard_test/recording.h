// The sound server's monitor as its recorder writes it to a file (raw
// signed 16-bit mono at kRate), read while it grows, and what a listener
// measures in it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

constexpr int kRate = 48000;
constexpr long kBlock = kRate / 100;  // 10 ms

class MonitorRecording {
public:
    explicit MonitorRecording(std::wstring path) : path_(std::move(path)) {}

    // Frames on file now: what the sink played until a little before this
    // moment (the recorder's latency), so a sound caused from now on lies
    // after it.
    long Mark() const;
    // Waits until the file holds `frames`; false when it does not within `timeoutMs`.
    bool WaitFor(long frames, DWORD timeoutMs) const;
    // Every frame on file, from -1 to 1.
    std::vector<float> Samples() const;

private:
    std::wstring path_;
};

// One sound in [from, to): its first and last sample above the threshold,
// -1 for both when none is.
struct Sound {
    long first = -1;
    long last = -1;
    bool heard() const { return first >= 0; }
    double ms() const { return 1000.0 * static_cast<double>(last - first + 1) / kRate; }
};
Sound FindSound(const std::vector<float> &samples, long from, long to);

// RMS level in dBFS of [from, from + frames).
double LevelDb(const std::vector<float> &samples, long from, long frames = kBlock);
// The median of the 10 ms block levels in [from, to): a step heard late or
// early moves it little.
double SteadyDb(const std::vector<float> &samples, long from, long to);

inline long FramesOf(double ms) { return static_cast<long>(ms * kRate / 1000.0); }
inline double MsOf(long frames) { return 1000.0 * static_cast<double>(frames) / kRate; }

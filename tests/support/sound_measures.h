// Measures of a recording: where sound starts and ends, its level, its
// largest step, the amplitude of one tone.
#pragma once

#include <vector>

namespace soundserver {

// Where the sound starts and ends in `samples` (first and last sample above
// `threshold`), in samples; -1 when there is none.
long FirstAbove(const std::vector<float> &samples, float threshold, long from = 0);
// The last before `to` (all of them by default).
long LastAbove(const std::vector<float> &samples, float threshold, long to = -1);
// Root mean square over [from, to) samples.
double Rms(const std::vector<float> &samples, long from, long to);
// Largest step between neighbouring samples over [from, to).
double LargestStep(const std::vector<float> &samples, long from, long to);
// Amplitude of `frequency` over [from, to), by a single-bin DFT.
double Tone(const std::vector<float> &samples, long from, long to, double frequency, int rate);

}  // namespace soundserver

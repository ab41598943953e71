/*
 * Each measure is one pass over mono samples addressed by index, with range ends clamped to the
 * recording so callers may pass bounds outside it. An empty range gives 0, and a search that finds
 * nothing gives -1.
 */
#include "sound_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundserver {

long FirstAbove(const std::vector<float> &samples, float threshold, long from) {
    for (long i = std::max(from, 0L); i < static_cast<long>(samples.size()); ++i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > threshold) return i;
    return -1;
}

long LastAbove(const std::vector<float> &samples, float threshold, long to) {
    const long size = static_cast<long>(samples.size());
    // Any negative `to` means the whole recording, so a -1 from a failed search passed here
    // searches everything, while 0 searches nothing.
    for (long i = (to < 0 ? size : std::min(to, size)) - 1; i >= 0; --i)
        if (std::fabs(samples[static_cast<size_t>(i)]) > threshold) return i;
    return -1;
}

double Rms(const std::vector<float> &samples, long from, long to) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(samples.size()));
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += double(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double LargestStep(const std::vector<float> &samples, long from, long to) {
    // Starts at 1 at the earliest because each sample is compared with the one before; a later
    // `from` still reads sample from - 1.
    from = std::max(from, 1L);
    to = std::min(to, static_cast<long>(samples.size()));
    double largest = 0.0;
    for (long i = from; i < to; ++i)
        largest = std::max(largest, double(std::fabs(samples[static_cast<size_t>(i)] - samples[static_cast<size_t>(i - 1)])));
    return largest;
}

double Tone(const std::vector<float> &samples, long from, long to, double frequency, int rate) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(samples.size()));
    if (to <= from) return 0.0;
    double re = 0.0, im = 0.0;
    for (long i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += samples[static_cast<size_t>(i)] * std::cos(phase);
        im += samples[static_cast<size_t>(i)] * std::sin(phase);
    }
    // Combining both sums makes the result independent of the tone's phase. A sine of amplitude
    // 0.5 over whole cycles sums to 0.25 per sample, which the factor 2 brings back to 0.5; at
    // 48000 Hz a 1000 Hz cycle is 48 samples.
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

}  // namespace soundserver

/*
 * Turns a recording into times and levels. The searches map their two times to sample indices with
 * IndexAt, scan between them and map the index they settle on back to a time with TimeOf; a search
 * that finds nothing gives nullopt. Loudness is judged either by single samples or by correlating
 * a 2 ms window with a cosine and a sine of the tone.
 */
#include "listen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Clamps the range to the recording, so LevelFell may ask for samples before its start; an empty
// range gives 0.
float Peak(const Heard &heard, long from, long to) {
    from = std::max(from, 0L);
    to = std::min(to, static_cast<long>(heard.samples.size()));
    float peak = 0;
    for (long i = from; i < to; ++i) peak = std::max(peak, std::fabs(heard.samples[static_cast<std::size_t>(i)]));
    return peak;
}

}  // namespace

std::optional<double> SoundFrom(const Heard &heard, double from, double until) {
    const long end = heard.IndexAt(until);
    for (long i = heard.IndexAt(from); i < end; ++i)
        if (std::fabs(heard.samples[static_cast<std::size_t>(i)]) > kSilence) return heard.TimeOf(i);
    return std::nullopt;
}

// One DFT bin over 96 samples. The factor 2 / kWindow scales it to amplitude: a 1000 Hz sine of
// 0.5 fits two whole cycles and gives 0.5, whatever its phase.
double ToneAt(const Heard &heard, double time, double hz) {
    constexpr long kWindow = Heard::kRate / 500;
    const long from = heard.IndexAt(time);
    if (from + kWindow > static_cast<long>(heard.samples.size())) return 0;
    double re = 0, im = 0;
    for (long n = 0; n < kWindow; ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(n) / Heard::kRate;
        re += heard.samples[static_cast<std::size_t>(from + n)] * std::cos(phase);
        im += heard.samples[static_cast<std::size_t>(from + n)] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / kWindow;
}

std::optional<double> SilentFrom(const Heard &heard, double from, double until) {
    const long begin = heard.IndexAt(from);
    // Scanning backwards stops at the last loud sample, so the answer is the moment after it, and
    // a short pause earlier in the range does not count as the end.
    for (long i = heard.IndexAt(until) - 1; i >= begin; --i)
        if (std::fabs(heard.samples[static_cast<std::size_t>(i)]) > kSilence) return heard.TimeOf(i + 1);
    return std::nullopt;
}

std::optional<double> LevelFell(const Heard &heard, double from, double until, double hz, double ratio) {
    const long period = std::lround(Heard::kRate / hz), begin = heard.IndexAt(from), end = heard.IndexAt(until);
    // The reference is the peak of the ten periods before `from`: at 1000 Hz a period is 48
    // samples, so 480 samples or 10 ms.
    const float before = Peak(heard, begin - 10 * period, begin);
    if (before <= kSilence) return std::nullopt;
    for (long i = begin; i + period < end; ++i)
        if (Peak(heard, i - period / 2, i + period / 2 + 1) < ratio * before) return heard.TimeOf(i);
    return std::nullopt;
}

std::vector<std::vector<double>> ToneGaps(const Heard &heard, double from, double until, const std::vector<double> &hz) {
    constexpr long kWindow = Heard::kRate / 500, kHop = Heard::kRate / 4000;  // 2 ms, 0.25 ms
    const long begin = heard.IndexAt(from), end = heard.IndexAt(until);
    std::vector<std::vector<double>> gaps(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) {
        // A tone of a whole number of cycles in the window leaks nothing into the others' bins.
        std::vector<double> c(kWindow), s(kWindow);
        for (long n = 0; n < kWindow; ++n) {
            const double phase = 2 * std::numbers::pi * hz[k] * static_cast<double>(n) / Heard::kRate;
            c[static_cast<std::size_t>(n)] = std::cos(phase);
            s[static_cast<std::size_t>(n)] = std::sin(phase);
        }
        long runFrom = -1;
        for (long at = begin; at + kWindow <= end; at += kHop) {
            double re = 0, im = 0;
            for (long n = 0; n < kWindow; ++n) {
                const double v = heard.samples[static_cast<std::size_t>(at + n)];
                re += v * c[static_cast<std::size_t>(n)];
                im += v * s[static_cast<std::size_t>(n)];
            }
            const bool low = 2 * std::hypot(re, im) / kWindow < kSilence;
            if (low && runFrom < 0) runFrom = at;
            // No further window fits before `end`, so a run still open has to be closed here or it
            // would be lost.
            const bool last = at + kHop + kWindow > end;
            if (runFrom >= 0 && (!low || last)) {
                // The run spans from its first low window's start to its last one's end.
                const long runTo = (low ? at : at - kHop) + kWindow;
                // Windows overlap, so a run is its hops plus one window: two low windows in a row
                // span 12 + 96 = 108 samples, 2.25 ms.
                gaps[k].push_back(1e3 * static_cast<double>(runTo - runFrom) / Heard::kRate);
                runFrom = -1;
            }
        }
    }
    return gaps;
}

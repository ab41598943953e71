/*
 * Reads the monotonic clock, sleeps, and summarises samples. The summaries sort their own copy, so
 * the caller's order is kept, and give nothing for an empty set.
 */
#include "figures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::optional<double> Median(std::vector<double> samples) {
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

std::optional<double> Percentile(std::vector<double> samples, double q) {
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // Five samples at q 0.5 give rank ceil(2.5) = 3, the third smallest. The clamp makes q 0 the
    // smallest.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::optional<double> TrimmedMean(std::vector<double> samples, double cut) {
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // Rounds down: a cut of 0.25 on 10 samples drops 2 at each end. It must be below 0.5 to leave
    // any.
    const auto drop = static_cast<std::size_t>(cut * static_cast<double>(samples.size()));
    double sum = 0;
    for (std::size_t i = drop; i < samples.size() - drop; ++i) sum += samples[i];
    return sum / static_cast<double>(samples.size() - 2 * drop);
}

// Clocks and summaries of samples.
#pragma once

#include <optional>
#include <vector>

// CLOCK_MONOTONIC in seconds: the clock the hosts stamp their calls with.
double Now();
void Sleep(double seconds);

// The median, or nothing for no samples.
std::optional<double> Median(std::vector<double> samples);
// The mean of what is left when a `cut` of the samples is taken off each end.
std::optional<double> TrimmedMean(std::vector<double> samples, double cut);
// The nearest-rank percentile `q` (0 to 1).
std::optional<double> Percentile(std::vector<double> samples, double q);

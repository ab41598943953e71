// Clocks, process figures and summaries of samples.
#pragma once

#include <cstddef>
#include <vector>

// Monotonic wall time in seconds.
double Now();
// CPU time of the whole process, every thread, user and system, in seconds.
double ProcessCpuSeconds();
// Resident memory of the process in bytes.
std::size_t ResidentBytes();

struct Summary {
    double median = 0;
    double p99 = 0;
};

// Median and 99th percentile (nearest rank); samples are sorted in place.
Summary Summarise(std::vector<double> &samples);

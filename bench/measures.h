// The measures of one bench run. Each prints its tables to `out`.
#pragma once

#include <ostream>
#include <vector>

#include "contestant.h"
#include "sound_files.h"

struct Counts {
    int warmStarts = 200;    // starts per file and contestant in one process
    int coldStarts = 25;     // fresh processes per file and contestant
    int eightRuns = 5;       // fresh processes per format and contestant
    double eightWindow = 3;  // seconds of eight playing that are measured
};

using Contestants = std::vector<std::unique_ptr<Contestant>>;

// Start latency, stop cost and play/stop cycle rate in this warm process.
void MeasureWarmStarts(Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                       std::ostream &out);
// Poll cost, one playing sound and eight, with Google Benchmark.
void MeasurePolls(Contestants &all, const std::vector<SoundFile> &files, std::ostream &out);
// First start in a fresh process, and start-up before it.
void MeasureColdStarts(const Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                       std::ostream &out);
// CPU and resident memory with eight long files playing, each in a fresh process.
void MeasureEight(const Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                  std::ostream &out);

// What a fresh process runs for the two measures above; they print one line.
int RunColdChild(const std::string &contestant, const std::string &path);
int RunEightChild(const std::string &contestant, const std::string &path, double window);

// The measures of one bench run. Each prints its tables to `out`; tables
// name the output their row played to.
#pragma once

#include <ostream>
#include <vector>

#include "contestant.h"
#include "sound_files.h"

struct Counts {
    int warmStarts = 200;    // starts per file and contestant in one process, silent output
    int serverStarts = 80;   // the same through the sound server
    int coldStarts = 20;     // fresh processes per file and contestant
    int eightRuns = 3;       // fresh processes per format and contestant
    double eightWindow = 3;  // seconds of eight playing that are measured
    int stops = 200;         // timed stops, with and without a poller
    int lengthStarts = 40;   // starts per file of the length measure
};

using Contestants = std::vector<std::unique_ptr<Contestant>>;

// Start latency and stop cost in this warm process; the figures are kept
// under "start-<sink>" for the targets and the chart.
void MeasureWarmStarts(Contestants &all, const std::vector<SoundFile> &files, int starts, Sink sink,
                       std::ostream &out);
// Start latency against the file's length, for ours and the floor.
void MeasureLengths(Contestants &all, const std::vector<SoundFile> &files, int starts, std::ostream &out);
// Poll cost, one playing sound and eight, with Google Benchmark; and the
// cost of the check a kept pipeline passes before it is reused.
void MeasurePolls(Contestants &all, const std::vector<SoundFile> &files, std::ostream &out);
// m_Stop of a sound being heard, alone and while another thread polls.
void MeasureStops(Contestant &ours, const std::vector<SoundFile> &files, int stops, Sink sink, std::ostream &out);
// Start-up and first start in a fresh process.
void MeasureColdStarts(const std::vector<SoundFile> &files, const Counts &counts, std::ostream &out);
// CPU and resident memory with eight long files playing, each in a fresh
// process, through the sound server (SDL_mixer on its dummy driver).
void MeasureEight(const std::vector<SoundFile> &files, const Counts &counts, std::ostream &out);

// What a fresh process runs for the two measures above; they print one line.
int RunColdChild(const std::string &contestant, Sink sink, const std::string &path);
int RunEightChild(const std::string &contestant, Sink sink, const std::string &path, double window);

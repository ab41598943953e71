#include <cstdio>
#include <iostream>
#include <optional>

#include "figures.h"
#include "measures.h"
#include "report.h"

namespace {

constexpr int kWarmUp = 5;

struct Samples {
    std::vector<double> start, stop;
    double cycleSeconds = 0;
    bool failed = false;
};

// One start and stop, timed; false when the start failed.
bool Cycle(Contestant &c, const std::string &path, Samples &samples) {
    const double t0 = Now();
    const int slot = c.Start(path);
    const double t1 = Now();
    if (slot < 0) return false;
    c.Stop(slot);
    const double t2 = Now();
    samples.start.push_back((t1 - t0) * 1e3);
    samples.stop.push_back((t2 - t1) * 1e3);
    samples.cycleSeconds += t2 - t0;
    return true;
}

}  // namespace

void MeasureWarmStarts(Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                       std::ostream &out) {
    std::vector<std::string> names;
    for (auto &c : all) names.push_back(c->Name());
    char title[160];
    std::snprintf(title, sizeof title, "Start latency, warm process (ms, median / p99 over %d starts)",
                  counts.warmStarts);
    Table start(title, names, "start");
    std::snprintf(title, sizeof title, "Stop of a playing sound (ms, median / p99 over %d stops)",
                  counts.warmStarts);
    Table stop(title, names);
    Table cycles("Play/stop cycles per second (higher is better)", names);
    for (const auto &file : files) {
        std::cerr << "warm starts: " << file.label << '\n';
        std::vector<Samples> samples(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            Samples ignored;
            for (int n = 0; n < kWarmUp && !samples[i].failed; ++n)
                samples[i].failed = !Cycle(*all[i], file.path, ignored);
        }
        // Turn by turn, so that a slow spell of the machine is shared.
        for (int n = 0; n < counts.warmStarts; ++n) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (samples[i].failed || Cycle(*all[i], file.path, samples[i])) continue;
                std::cerr << all[i]->Name() << ": a start of " << file.label << " failed\n";
                samples[i].failed = true;
            }
        }
        std::vector<std::optional<Cell>> startCells, stopCells, cycleCells;
        for (auto &s : samples) {
            if (s.failed) {
                startCells.emplace_back();
                stopCells.emplace_back();
                cycleCells.emplace_back();
                continue;
            }
            const Summary started = Summarise(s.start), stopped = Summarise(s.stop);
            startCells.push_back(Cell{started.median, started.p99});
            stopCells.push_back(Cell{stopped.median, stopped.p99});
            cycleCells.push_back(Cell{counts.warmStarts / s.cycleSeconds, {}});
        }
        start.Row(file.label, startCells);
        stop.Row(file.label, stopCells);
        cycles.Row(file.label, cycleCells);
    }
    start.Print(out);
    stop.Print(out);
    cycles.Print(out);
}

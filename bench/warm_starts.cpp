#include <cstdio>
#include <iostream>
#include <optional>

#include "figures.h"
#include "measures.h"
#include "report.h"

namespace {

constexpr int kWarmUp = 5;

struct WarmFigures {
    Summary start, stop;
    double cyclesPerSecond = 0;
};

std::optional<WarmFigures> Measure(Contestant &c, const std::string &path, int starts) {
    for (int i = 0; i < kWarmUp; ++i) {
        int slot = c.Start(path);
        if (slot < 0) return std::nullopt;
        c.Stop(slot);
    }
    std::vector<double> start, stop;
    double cycles = 0;
    for (int i = 0; i < starts; ++i) {
        const double t0 = Now();
        const int slot = c.Start(path);
        const double t1 = Now();
        if (slot < 0) {
            std::cerr << c.Name() << ": a start of " << path << " failed\n";
            return std::nullopt;
        }
        c.Stop(slot);
        const double t2 = Now();
        start.push_back((t1 - t0) * 1e3);
        stop.push_back((t2 - t1) * 1e3);
        cycles += t2 - t0;
    }
    return WarmFigures{Summarise(start), Summarise(stop), starts / cycles};
}

}  // namespace

void MeasureWarmStarts(Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                       std::ostream &out) {
    std::vector<std::string> names;
    for (auto &c : all) names.push_back(c->Name());
    char title[160];
    std::snprintf(title, sizeof title, "Start latency, warm process (ms, median / p99 over %d starts)",
                  counts.warmStarts);
    Table start(title, names);
    std::snprintf(title, sizeof title, "Stop of a playing sound (ms, median / p99 over %d stops)",
                  counts.warmStarts);
    Table stop(title, names);
    Table cycles("Play/stop cycles per second (higher is better)", names);
    for (const auto &file : files) {
        std::vector<std::optional<Cell>> startCells, stopCells, cycleCells;
        for (auto &c : all) {
            std::cerr << "warm starts: " << c->Name() << ", " << file.label << '\n';
            auto figures = Measure(*c, file.path, counts.warmStarts);
            if (!figures) {
                startCells.emplace_back();
                stopCells.emplace_back();
                cycleCells.emplace_back();
                continue;
            }
            startCells.push_back(Cell{figures->start.median, figures->start.p99});
            stopCells.push_back(Cell{figures->stop.median, figures->stop.p99});
            cycleCells.push_back(Cell{figures->cyclesPerSecond, {}});
        }
        start.Row(file.label, startCells);
        stop.Row(file.label, stopCells);
        cycles.Row(file.label, cycleCells);
    }
    start.Print(out);
    stop.Print(out);
    cycles.Print(out);
}

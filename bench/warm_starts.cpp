/*
 * Times starting and stopping a sound from the caller's side, and prints medians and 99th
 * percentiles as tables. Contestants take turns within each file, and their samples stay in the
 * order of the list passed in, which is also the order of the columns. A contestant whose start
 * fails is dropped for that file only, and its cell stays empty. The stop measurement works on a
 * single contestant and compares a quiet process with one where a second thread keeps polling.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "figures.h"
#include "measures.h"
#include "report.h"

namespace {

// Untimed cycles before each file's measured ones, so that first-use costs stay out of the
// figures.
constexpr int kWarmUp = 5;

// Durations in milliseconds, one pair per good cycle. Once failed is set the contestant takes no
// further turns on this file.
struct Samples {
    std::vector<double> start, stop;
    bool failed = false;
};

// One start and stop, timed; false when the start failed.
bool Cycle(Contestant &c, const std::string &path, Samples &samples) {
    // The middle reading ends the start and begins the stop, so nothing falls between the two. The
    // samples are stored after the last reading, which keeps the vectors' growth out of both
    // times.
    const double t0 = Now();
    const int slot = c.Start(path);
    const double t1 = Now();
    if (slot < 0) return false;
    c.Stop(slot);
    const double t2 = Now();
    samples.start.push_back((t1 - t0) * 1e3);
    samples.stop.push_back((t2 - t1) * 1e3);
    return true;
}

std::vector<std::string> Names(const Contestants &all) {
    std::vector<std::string> names;
    for (auto &c : all) names.push_back(c->Name());
    return names;
}

// Every contestant starts `path` `starts` times, one start each in turn, so
// that a slow spell of the machine is shared.
std::vector<Samples> Interleaved(Contestants &all, const SoundFile &file, int starts) {
    std::vector<Samples> samples(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Warm-up times go into a throwaway Samples; only the failed flag is carried over.
        Samples ignored;
        for (int n = 0; n < kWarmUp && !samples[i].failed; ++n) samples[i].failed = !Cycle(*all[i], file.path, ignored);
    }
    for (int n = 0; n < starts; ++n) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Both a contestant already out and one whose cycle went well move on here. What
            // follows runs once per contestant and file, so a failure is reported a single time.
            if (samples[i].failed || Cycle(*all[i], file.path, samples[i])) continue;
            std::cerr << all[i]->Name() << ": a start of " << file.label << " failed\n";
            samples[i].failed = true;
        }
    }
    return samples;
}

// Samples gathered before a failure are dropped, since a median over part of the starts would not
// compare with the others.
std::optional<Cell> Median(std::vector<double> &values, bool failed) {
    if (failed || values.empty()) return std::nullopt;
    const Summary s = Summarise(values);
    return Cell{s.median, s.p99};
}

}  // namespace

void MeasureWarmStarts(Contestants &all, const std::vector<SoundFile> &files, int starts, Sink sink,
                       std::ostream &out) {
    char title[200];
    std::snprintf(title, sizeof title, "Warm start, %s output (ms, median / p99 over %d starts)", SinkName(sink),
                  starts);
    Table start(title, Names(all), std::string("start-") + SinkName(sink));
    std::snprintf(title, sizeof title, "Stop right after the start, %s output (ms, median / p99)", SinkName(sink));
    Table stop(title, Names(all));
    for (const auto &file : files) {
        std::cerr << "warm starts, " << SinkName(sink) << ": " << file.label << '\n';
        // One set of cycles feeds both tables, so a file's start and stop figures come from the
        // same sounds.
        auto samples = Interleaved(all, file, starts);
        std::vector<std::optional<Cell>> startCells, stopCells;
        for (auto &s : samples) {
            startCells.push_back(Median(s.start, s.failed));
            stopCells.push_back(Median(s.stop, s.failed));
        }
        start.Row(file.label, startCells);
        stop.Row(file.label, stopCells);
    }
    start.Print(out);
    stop.Print(out);
}

// Runs the same cycles as the warm starts but reports only the start times, one row per file, so
// that growth with the length shows down a column.
void MeasureLengths(Contestants &all, const std::vector<SoundFile> &files, int starts, std::ostream &out) {
    char title[200];
    std::snprintf(title, sizeof title, "Warm start against the file's length, silent output (ms, median / p99 over %d starts)",
                  starts);
    Table table(title, Names(all), "length");
    for (const auto &file : files) {
        std::cerr << "length: " << file.label << '\n';
        auto samples = Interleaved(all, file, starts);
        std::vector<std::optional<Cell>> cells;
        for (auto &s : samples) cells.push_back(Median(s.start, s.failed));
        table.Row(file.label, cells);
    }
    table.Print(out);
}

void MeasureStops(Contestant &ours, const std::vector<SoundFile> &files, int stops, Sink sink, std::ostream &out) {
    char title[200];
    std::snprintf(title, sizeof title,
                  "m_Stop of a sound 30 ms into play, %s output (ms, median / p99 over %d stops)", SinkName(sink),
                  stops);
    Table table(title, {"alone", "with a poller"}, std::string("stop-") + SinkName(sink));
    for (const auto &file : files) {
        // Short files are left out so that the sound is still playing when it is stopped after 30
        // ms.
        if (file.seconds < 5) continue;
        std::cerr << "stops, " << SinkName(sink) << ": " << file.label << '\n';
        std::vector<double> alone, polled;
        bool failed = false;
        // Turn by turn: a stop alone, then one while another thread polls
        // every channel as fast as it can.
        for (int n = 0; n < stops && !failed; ++n) {
            // Alternating the two cases lets a slow spell of the machine fall on both. A failed
            // start leaves this loop, and the flag then ends the outer one.
            for (std::vector<double> *into : {&alone, &polled}) {
                const int slot = ours.Start(file.path);
                if (slot < 0) {
                    failed = true;
                    break;
                }
                // True only on the polled turn, where it both decides that a thread is made and
                // keeps it running. It carries no other data, so relaxed loads are enough.
                std::atomic<bool> polling{into == &polled};
                std::thread poller;
                if (polling.load())
                    poller = std::thread([&] {
                        while (polling.load(std::memory_order_relaxed)) ours.AnyPlaying();
                    });
                // The poller is already running during this wait, so the stop meets a steady
                // stream of polls. The contestant must allow AnyPlaying and Stop from two threads
                // at once.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const double t0 = Now();
                ours.Stop(slot);
                // The time is taken before the poller is told to end, so neither its last call nor
                // the join is part of the figure.
                into->push_back((Now() - t0) * 1e3);
                polling.store(false);
                // The thread uses the flag by reference and a joinable thread may not be
                // destroyed, so it must be joined before this turn's scope closes.
                if (poller.joinable()) poller.join();
            }
        }
        if (failed) std::cerr << "ours: a start of " << file.label << " failed\n";
        // A failure in either case empties both cells, as the two are only meant to be compared.
        table.Row(file.label, {Median(alone, failed), Median(polled, failed)});
    }
    table.Print(out);
}

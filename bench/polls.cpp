/*
 * Times how long contestants take to say whether sound is playing, and prints the figures as
 * tables. Benchmarks are first registered per long file and contestant, then run together, and a
 * Collector files each time under the name it was registered with. The tables find their cells by
 * building the same Key again, so a change to the names must go through that function. The
 * registered functions hold bare pointers to the contestants and to the PlayingSounds kept in
 * `sounds`, so these must outlive the run.
 */
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <optional>

#include "gst_idle_pipelines.h"
#include "gst_output.h"
#include "measures.h"
#include "report.h"

namespace {

// Each measure starts its sounds afresh and stops them after, so only the
// sounds being polled play, and a long file cannot end under the measure.
constexpr double kLongFile = 5.0;

class PlayingSounds {
public:
    PlayingSounds(Contestant &c, std::string path) : c_(c), path_(std::move(path)) {}
    ~PlayingSounds() { StopAll(); }

    // Starts `count` sounds; false when they cannot be started.
    bool Start(std::size_t count) {
        // Google Benchmark may call the same function several times with growing iteration counts,
        // so each start first clears what an earlier call left.
        StopAll();
        for (std::size_t i = 0; i < count; ++i) {
            const int slot = c_.Start(path_);
            // Sounds already started stay in `slots_`, where the next Start() or the destructor
            // stops them.
            if (slot < 0) return false;
            slots_.push_back(slot);
        }
        return true;
    }

    // Needs a successful Start() of at least one sound; front() of an empty vector is undefined.
    int First() const { return slots_.front(); }

    void StopAll() {
        for (int slot : slots_) c_.Stop(slot);
        slots_.clear();
    }

private:
    Contestant &c_;
    std::string path_;
    std::vector<int> slots_;
};

// Keeps Google Benchmark's own report (on stderr) and the time per call of each run.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        // Failed runs and aggregates are left out, so their table cells stay empty. The function
        // name excludes suffixes such as the minimum time and therefore equals the Key, and the
        // time is in nanoseconds because each benchmark is registered with that unit.
        for (const auto &run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

std::string Key(const char *what, const Contestant &c, const SoundFile &file) {
    return std::string(what) + "/" + c.Name() + "/" + file.label;
}

}  // namespace

void MeasurePolls(Contestants &all, const std::vector<SoundFile> &files, std::ostream &out) {
    std::vector<std::unique_ptr<PlayingSounds>> sounds;
    std::vector<const SoundFile *> longFiles;
    for (const auto &file : files)
        if (file.seconds > kLongFile) longFiles.push_back(&file);

    for (const SoundFile *file : longFiles) {
        for (auto &c : all) {
            // Held by unique_ptr so that the address the lambdas copy stays valid when the vector
            // grows.
            auto *playing = sounds.emplace_back(std::make_unique<PlayingSounds>(*c, file->path)).get();
            Contestant *contestant = c.get();
            benchmark::RegisterBenchmark(Key("one", *c, *file).c_str(), [=](benchmark::State &state) {
                if (!playing->Start(1)) return state.SkipWithError("cannot start");
                const int slot = playing->First();
                for (auto _ : state) benchmark::DoNotOptimize(contestant->Playing(slot));
                // Had the sound ended during the loop, part of the time would be for polling a
                // stopped channel, so the run is marked as failed and the Collector drops it.
                if (!contestant->Playing(slot)) state.SkipWithError("stopped playing while measured");
                playing->StopAll();
            })->MinTime(0.3)->Unit(benchmark::kNanosecond);
            // A contestant with fewer than eight slots gets no such benchmark, and its cell is
            // left empty.
            if (c->Slots() < 8) continue;
            benchmark::RegisterBenchmark(Key("eight", *c, *file).c_str(), [=](benchmark::State &state) {
                if (!playing->Start(8)) return state.SkipWithError("cannot start eight");
                for (auto _ : state) benchmark::DoNotOptimize(contestant->AnyPlaying());
                if (!contestant->AnyPlaying()) state.SkipWithError("stopped playing while measured");
                playing->StopAll();
            })->MinTime(0.3)->Unit(benchmark::kNanosecond);
        }
    }

    // What a start pays to look for a kept pipeline.
    auto system = media::gst::SystemOutput();
    benchmark::RegisterBenchmark("check", [&](benchmark::State &state) {
        for (auto _ : state) benchmark::DoNotOptimize(media::gst::TakeIdlePipeline(*system));
    })->MinTime(0.3)->Unit(benchmark::kNanosecond);

    Collector collector;
    // Both streams go to stderr so that `out` receives the tables alone.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    // The registered functions point into `sounds`, so they are dropped before it is cleared.
    // Clearing it also stops sounds left playing by a run that ended early.
    benchmark::ClearRegisteredBenchmarks();
    sounds.clear();

    std::vector<std::string> names;
    for (auto &c : all) names.push_back(c->Name());
    auto cell = [&](const std::string &key) -> std::optional<Cell> {
        auto it = collector.nanoseconds.find(key);
        if (it == collector.nanoseconds.end()) return std::nullopt;
        return Cell{it->second, {}};
    };
    Table one("Poll of one playing sound, silent output (ns per call): m_GetState(c); bare: the state, then the "
              "position through the pipeline; floor: the real sink's position query; Mix_Playing(c)",
              names, "poll");
    Table eight("Poll of all with eight playing, silent output (ns per call): m_GetState(-1); the same over eight "
                "pipelines; Mix_Playing(-1)",
                names);
    for (const SoundFile *file : longFiles) {
        std::vector<std::optional<Cell>> oneCells, eightCells;
        for (auto &c : all) {
            oneCells.push_back(cell(Key("one", *c, *file)));
            eightCells.push_back(cell(Key("eight", *c, *file)));
        }
        one.Row(file->label, oneCells);
        eight.Row(file->label, eightCells);
    }
    one.Print(out);
    eight.Print(out);
    Table check("The output check before a kept pipeline is reused (ns per start)", {"check"}, "check");
    check.Row("system output", {cell("check")});
    check.Print(out);
}

// Measures that need a fresh process per sample: the bench runs itself again
// with a child mode, and the child prints its figures on one line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "figures.h"
#include "measures.h"
#include "report.h"

extern char **environ;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Runs this program with `args`; its standard output, or nothing when it failed.
std::optional<std::string> RunSelf(const std::vector<std::string> &args) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> owned{"chanplay_bench"};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::vector<double> Numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

std::vector<std::string> Names(const Contestants &all) {
    std::vector<std::string> names;
    for (const auto &c : all) names.push_back(c->Name());
    return names;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

int RunColdChild(const std::string &name, const std::string &path) {
    auto c = ContestantNamed(name);
    if (!c) return 2;
    const double t0 = Now();
    if (!c->Init()) return 3;
    const double t1 = Now();
    const int slot = c->Start(path);
    const double t2 = Now();
    if (slot < 0) return 4;
    c->Stop(slot);
    c->Dispose();
    std::printf("%.6f %.6f\n", (t1 - t0) * 1e3, (t2 - t1) * 1e3);
    return 0;
}

// Memory per channel is taken from one playing to eight, so what the first
// start loads once (plugins, code pages) is not counted against each channel.
int RunEightChild(const std::string &name, const std::string &path, double window) {
    auto c = ContestantNamed(name);
    if (!c || c->Slots() < 8 || !c->Init()) return 2;
    const double cpuBefore = ProcessCpuSeconds();
    std::vector<int> slots;
    std::vector<double> startedAt;
    auto start = [&] {
        const int slot = c->Start(path);
        if (slot < 0) return false;
        slots.push_back(slot);
        startedAt.push_back(Now());
        return true;
    };
    if (!start()) return 3;
    Sleep(0.5);
    const std::size_t residentOne = ResidentBytes();
    for (int i = 1; i < 8; ++i)
        if (!start()) return 3;
    Sleep(0.5);
    const double cpu0 = ProcessCpuSeconds(), wall0 = Now();
    Sleep(window);
    const double cpu1 = ProcessCpuSeconds(), wall1 = Now();
    const std::size_t residentEight = ResidentBytes();
    for (int slot : slots)
        if (!c->Playing(slot)) return 4;
    double audioSeconds = 0;
    for (double t : startedAt) audioSeconds += wall1 - t;
    for (int slot : slots) c->Stop(slot);
    c->Dispose();
    std::printf("%.6f %.6f %.6f %.6f\n", (cpu1 - cpu0) * 1e3 / (8 * (wall1 - wall0)),
                (cpu1 - cpuBefore) * 1e3 / audioSeconds,
                (static_cast<double>(residentEight) - static_cast<double>(residentOne)) / 7 / kMiB,
                static_cast<double>(residentEight) / kMiB);
    return 0;
}

void MeasureColdStarts(const Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                       std::ostream &out) {
    // samples[file][contestant] = {init, first start}
    std::vector<std::vector<std::vector<double>>> init(files.size()), first(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        init[f].resize(all.size());
        first[f].resize(all.size());
    }
    // Rounds go over every contestant in turn, so a slow spell of the
    // machine does not fall on one of them only.
    for (int round = 0; round < counts.coldStarts; ++round) {
        std::cerr << "cold starts: round " << round + 1 << " of " << counts.coldStarts << '\n';
        for (std::size_t f = 0; f < files.size(); ++f) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                auto text = RunSelf({"--cold", all[i]->Name(), files[f].path});
                auto values = text ? Numbers(*text) : std::vector<double>{};
                if (values.size() != 2) {
                    std::cerr << all[i]->Name() << ": cold start of " << files[f].label << " failed\n";
                    continue;
                }
                init[f][i].push_back(values[0]);
                first[f][i].push_back(values[1]);
            }
        }
    }
    char title[200];
    std::snprintf(title, sizeof title, "First start in a fresh process (ms, median / p99 over %d processes)",
                  counts.coldStarts);
    Table firstTable(title, Names(all));
    Table initTable("Start-up before it: m_Init, gst_init, SDL_Init with Mix_OpenAudio (ms, median / p99)",
                    Names(all));
    Table totalTable("Start-up plus first start (ms, median / p99)", Names(all));
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<std::optional<Cell>> firstCells, initCells, totalCells;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (first[f][i].empty()) {
                firstCells.emplace_back();
                initCells.emplace_back();
                totalCells.emplace_back();
                continue;
            }
            std::vector<double> total;
            for (std::size_t k = 0; k < first[f][i].size(); ++k) total.push_back(init[f][i][k] + first[f][i][k]);
            const Summary s1 = Summarise(first[f][i]), s2 = Summarise(init[f][i]), s3 = Summarise(total);
            firstCells.push_back(Cell{s1.median, s1.p99});
            initCells.push_back(Cell{s2.median, s2.p99});
            totalCells.push_back(Cell{s3.median, s3.p99});
        }
        firstTable.Row(files[f].label, firstCells);
        initTable.Row(files[f].label, initCells);
        totalTable.Row(files[f].label, totalCells);
    }
    firstTable.Print(out);
    initTable.Print(out);
    totalTable.Print(out);
}

void MeasureEight(const Contestants &all, const std::vector<SoundFile> &files, const Counts &counts,
                  std::ostream &out) {
    std::vector<std::string> names;
    std::vector<const Contestant *> eightCapable;
    for (const auto &c : all) {
        if (c->Slots() < 8) continue;
        names.push_back(c->Name());
        eightCapable.push_back(c.get());
    }
    char title[200];
    std::snprintf(title, sizeof title,
                  "Eight at once: CPU ms per second of audio, eight playing (median of %d processes, %.0f s each)",
                  counts.eightRuns, counts.eightWindow);
    Table steady(title, names, "cpu");
    Table withStarts("Eight at once: CPU ms per second of audio, counting the starts", names);
    Table perChannel("Eight at once: resident memory per playing channel (MiB, from one playing to eight)", names,
                     "memory");
    Table whole("Eight at once: resident memory of the process with eight playing (MiB)", names);
    char window[32];
    std::snprintf(window, sizeof window, "%g", counts.eightWindow);
    std::vector<const SoundFile *> longFiles;
    for (const auto &file : files)
        if (file.seconds >= counts.eightWindow + 2) longFiles.push_back(&file);
    // figures[file][contestant][k]: the runs' values of the k-th figure.
    std::vector<std::vector<std::array<std::vector<double>, 4>>> figures(
        longFiles.size(), std::vector<std::array<std::vector<double>, 4>>(eightCapable.size()));
    // Turn by turn, as for the cold starts.
    for (int run = 0; run < counts.eightRuns; ++run) {
        std::cerr << "eight at once: run " << run + 1 << " of " << counts.eightRuns << '\n';
        for (std::size_t f = 0; f < longFiles.size(); ++f) {
            for (std::size_t i = 0; i < eightCapable.size(); ++i) {
                auto text = RunSelf({"--eight", eightCapable[i]->Name(), longFiles[f]->path, window});
                auto values = text ? Numbers(*text) : std::vector<double>{};
                if (values.size() != 4) {
                    std::cerr << eightCapable[i]->Name() << ": eight at once with " << longFiles[f]->label
                              << " failed\n";
                    continue;
                }
                for (std::size_t k = 0; k < 4; ++k) figures[f][i][k].push_back(values[k]);
            }
        }
    }
    for (std::size_t f = 0; f < longFiles.size(); ++f) {
        std::vector<std::optional<Cell>> cells[4];
        for (std::size_t i = 0; i < eightCapable.size(); ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                if (figures[f][i][k].empty())
                    cells[k].emplace_back();
                else
                    cells[k].push_back(Cell{Summarise(figures[f][i][k]).median, {}});
            }
        }
        steady.Row(longFiles[f]->label, cells[0]);
        withStarts.Row(longFiles[f]->label, cells[1]);
        perChannel.Row(longFiles[f]->label, cells[2]);
        whole.Row(longFiles[f]->label, cells[3]);
    }
    steady.Print(out);
    withStarts.Print(out);
    perChannel.Print(out);
    whole.Print(out);
}

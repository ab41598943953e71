// Measures that need a fresh process per sample: the bench runs itself again
// with a child mode, and the child prints its figures on one line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "figures.h"
#include "measures.h"
#include "report.h"

// Passed on to each child, so PULSE_RUNTIME_PATH reaches the one that calls ServerCpuSeconds.
extern char **environ;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Runs `program` with `args`; its standard output, or nothing when it failed.
std::optional<std::string> Run(const char *program, const std::vector<std::string> &args) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // argv needs writable strings and a closing null. It points into owned, so owned must not
    // change once argv is filled; the program's path serves as argv[0].
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or the read below would never see end of file
    // after the child exits.
    close(pipeEnds[1]);
    // Output is read to its end before waitpid: a child that filled the pipe would otherwise block
    // while the parent waited for it to exit.
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed or exited non-zero gives nothing, even if it had printed something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// The link is resolved in the spawned child, which is still this program until it executes, so the
// bench runs itself whatever its path.
std::optional<std::string> RunSelf(const std::vector<std::string> &args) { return Run("/proc/self/exe", args); }

// Stops at the first word that is not a number. Callers compare the count of values with what the
// child prints, so a short line counts as a failure.
std::vector<double> Numbers(const std::string &line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }


// CPU seconds of the sound server so far (user and system), or -1.
double ServerCpuSeconds() {
    const char *runtime = std::getenv("PULSE_RUNTIME_PATH");
    if (!runtime) return -1;
    std::ifstream pidFile(std::string(runtime) + "/pid");
    long pid = 0;
    if (!(pidFile >> pid) || pid <= 0) return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in brackets and may itself hold spaces or brackets, so fields are
    // counted from the last closing one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // close + 2 skips the bracket and the space after it, so the first word read is field 3, the
    // process state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Numbered as in proc(5): field 14 is user time and 15 system time, both in clock ticks. At
    // 100 ticks a second, 250 ticks are 2.5 s.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The contestants of the fresh-process measures: GStreamer ones through the
// server, SDL_mixer on its dummy driver.
struct Entry {
    std::string name;
    Sink sink;
};

// A name handed to a child goes to ContestantNamed there and must match a contestant's Name()
// exactly, or the child gives up with 2. The order sets the columns of the tables.
std::vector<Entry> FreshContestants(bool eight) {
    if (eight) return {{"ours", Sink::kServer}, {"bare reused", Sink::kServer}, {"SDL_mixer chunk", Sink::kSilent}};
    return {{"ours", Sink::kServer},
            {"bare rebuilt", Sink::kServer},
            {"floor", Sink::kServer},
            {"SDL_mixer chunk", Sink::kSilent},
            {"SDL_mixer music", Sink::kSilent}};
}

std::vector<std::string> Names(const std::vector<Entry> &entries) {
    std::vector<std::string> names;
    for (const auto &e : entries) names.push_back(e.name);
    return names;
}

}  // namespace

// Runs in the child. The contestant is made before the clock starts and stopped after the last
// reading, so neither is timed. Figures are printed once every step has worked; a failure returns
// non-zero with nothing printed, which MeasureColdStarts sees as a missing sample.
int RunColdChild(const std::string &name, Sink sink, const std::string &path) {
    auto c = ContestantNamed(name, sink);
    if (!c) return 2;
    const std::size_t before = ResidentBytes();
    const double t0 = Now();
    if (!c->Init()) return 3;
    const double t1 = Now();
    const std::size_t afterInit = ResidentBytes();
    const int slot = c->Start(path);
    const double t2 = Now();
    if (slot < 0) return 4;
    c->Stop(slot);
    c->Dispose();
    // Start-up and first start in ms, then resident memory before and after start-up in MiB:
    // MeasureColdStarts reads them by position.
    std::printf("%.6f %.6f %.6f %.6f\n", (t1 - t0) * 1e3, (t2 - t1) * 1e3, static_cast<double>(before) / kMiB,
                static_cast<double>(afterInit) / kMiB);
    return 0;
}

// Memory per channel is taken from one playing to eight, so what the first
// start loads once (plugins, code pages) is not counted against each channel.
int RunEightChild(const std::string &name, Sink sink, const std::string &path, double window) {
    auto c = ContestantNamed(name, sink);
    // Slots is asked before Init, so a contestant with too few is turned away without starting up.
    if (!c || c->Slots() < 8 || !c->Init()) return 2;
    const std::size_t residentInit = ResidentBytes();
    std::vector<int> slots;
    auto start = [&] {
        const int slot = c->Start(path);
        if (slot < 0) return false;
        slots.push_back(slot);
        return true;
    };
    if (!start()) return 3;
    Sleep(0.5);
    const std::size_t residentOne = ResidentBytes();
    for (int i = 1; i < 8; ++i)
        if (!start()) return 3;
    Sleep(0.5);
    // The two sides of the window read the same counters in the same order, so each difference
    // covers about the same stretch of time.
    const double cpu0 = ProcessCpuSeconds(), server0 = ServerCpuSeconds(), wall0 = Now();
    Sleep(window);
    const double cpu1 = ProcessCpuSeconds(), server1 = ServerCpuSeconds(), wall1 = Now();
    const std::size_t residentEight = ResidentBytes();
    // A sound that ended within the window would lower the CPU figure, so the sample is given up
    // unless all eight still play.
    for (int slot : slots)
        if (!c->Playing(slot)) return 4;
    for (int slot : slots) c->Stop(slot);
    c->Dispose();
    const double wall = wall1 - wall0;
    // Five figures, read by position in MeasureEight. CPU is a share of one core: 0.9 s over a 10
    // s window prints 9. The server's figure is -1 when it could not be read or the sink is the
    // silent one.
    std::printf("%.6f %.6f %.6f %.6f %.6f\n", (cpu1 - cpu0) * 100 / wall,
                server0 < 0 || sink != Sink::kServer ? -1.0 : (server1 - server0) * 100 / wall,
                static_cast<double>(residentInit) / kMiB,
                (static_cast<double>(residentEight) - static_cast<double>(residentOne)) / 7 / kMiB,
                static_cast<double>(residentEight) / kMiB);
    return 0;
}

void MeasureColdStarts(const std::vector<SoundFile> &files, const Counts &counts, std::ostream &out) {
    const auto entries = FreshContestants(false);
    // Pointers into files, so that vector must stay unchanged here; only sounds under a second are
    // used.
    std::vector<const SoundFile *> shortFiles;
    for (const auto &file : files)
        if (file.seconds < 1) shortFiles.push_back(&file);
    // samples[file][contestant][k]: init, first start, resident before init, after init.
    std::vector<std::vector<std::array<std::vector<double>, 4>>> samples(
        shortFiles.size(), std::vector<std::array<std::vector<double>, 4>>(entries.size()));
    // Rounds go over every contestant in turn, so a slow spell of the
    // machine does not fall on one of them only.
    for (int round = 0; round < counts.coldStarts; ++round) {
        std::cerr << "fresh processes: round " << round + 1 << " of " << counts.coldStarts << '\n';
        for (std::size_t f = 0; f < shortFiles.size(); ++f) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // Ours in the smallest host over the shipped library; the peers in this program.
                auto text = entries[i].name == "ours"
                                ? Run(CHANPLAY_FRESH_HOST, {CHANPLAY_LIBRARY, shortFiles[f]->path})
                                : RunSelf({"--cold", entries[i].name, SinkName(entries[i].sink), shortFiles[f]->path});
                auto values = text ? Numbers(*text) : std::vector<double>{};
                if (values.size() == 5) values.pop_back();  // the host's loading of the library
                if (values.size() != 4) {
                    std::cerr << entries[i].name << ": fresh start of " << shortFiles[f]->label << " failed\n";
                    continue;
                }
                // All four lists grow together, so the entries at one position come from the same
                // process.
                for (std::size_t k = 0; k < 4; ++k) samples[f][i][k].push_back(values[k]);
            }
        }
    }
    char title[300];
    std::snprintf(title, sizeof title,
                  "Fresh process, server output (SDL_mixer: dummy driver): start-up (m_Init; gst_init; SDL_Init "
                  "and Mix_OpenAudio) plus first start (ms, median / p99 over %d processes)",
                  counts.coldStarts);
    Table total(title, Names(entries), "fresh");
    Table init("Fresh process: start-up alone (ms, median / p99)", Names(entries));
    Table first("Fresh process: first start alone (ms, median / p99)", Names(entries));
    Table resident("Fresh process: resident memory after start-up (MiB, median; before it in the last row). "
                   "Ours runs in a C host of its own that loads libchanplay.so, the peers in the bench program",
                   Names(entries), "resident");
    // One cell per contestant for the closing row. Each file with samples overwrites it, so the
    // last one stands.
    std::vector<std::optional<Cell>> baseline(entries.size());
    for (std::size_t f = 0; f < shortFiles.size(); ++f) {
        std::vector<std::optional<Cell>> totalCells, initCells, firstCells, residentCells;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto &s = samples[f][i];
            // An empty first list means all four are empty; blank cells are added so later
            // contestants keep their columns.
            if (s[0].empty()) {
                totalCells.emplace_back();
                initCells.emplace_back();
                firstCells.emplace_back();
                residentCells.emplace_back();
                continue;
            }
            std::vector<double> sum;
            // Added per process before the median is taken, as medians do not add up: pairs 1+9,
            // 2+2 and 9+1 have a median sum of 10, while the separate medians give 2+2 = 4.
            for (std::size_t k = 0; k < s[0].size(); ++k) sum.push_back(s[0][k] + s[1][k]);
            const Summary a = Summarise(sum), b = Summarise(s[0]), c = Summarise(s[1]), d = Summarise(s[3]);
            totalCells.push_back(Cell{a.median, a.p99});
            initCells.push_back(Cell{b.median, b.p99});
            firstCells.push_back(Cell{c.median, c.p99});
            residentCells.push_back(Cell{d.median, {}});
            baseline[i] = Cell{Summarise(s[2]).median, {}};
        }
        total.Row(shortFiles[f]->label, totalCells);
        init.Row(shortFiles[f]->label, initCells);
        first.Row(shortFiles[f]->label, firstCells);
        resident.Row(shortFiles[f]->label, residentCells);
    }
    resident.Row("before start-up", baseline);
    total.Print(out);
    init.Print(out);
    first.Print(out);
    resident.Print(out);
}

void MeasureEight(const std::vector<SoundFile> &files, const Counts &counts, std::ostream &out) {
    const auto entries = FreshContestants(true);
    char window[32];
    std::snprintf(window, sizeof window, "%g", counts.eightWindow);
    // The first sound must outlast the starts, the waits and the window, so a file needs 2 s more
    // than the window: a 10 s window takes files of 12 s and up.
    std::vector<const SoundFile *> longFiles;
    for (const auto &file : files)
        if (file.seconds >= counts.eightWindow + 2) longFiles.push_back(&file);
    // Must equal the number of figures RunEightChild prints.
    constexpr std::size_t kFigures = 5;
    std::vector<std::vector<std::array<std::vector<double>, kFigures>>> figures(
        longFiles.size(), std::vector<std::array<std::vector<double>, kFigures>>(entries.size()));
    for (int run = 0; run < counts.eightRuns; ++run) {
        std::cerr << "eight at once: run " << run + 1 << " of " << counts.eightRuns << '\n';
        for (std::size_t f = 0; f < longFiles.size(); ++f) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto text =
                    RunSelf({"--eight", entries[i].name, SinkName(entries[i].sink), longFiles[f]->path, window});
                auto values = text ? Numbers(*text) : std::vector<double>{};
                if (values.size() != kFigures) {
                    std::cerr << entries[i].name << ": eight at once with " << longFiles[f]->label << " failed\n";
                    continue;
                }
                for (std::size_t k = 0; k < kFigures; ++k) figures[f][i][k].push_back(values[k]);
            }
        }
    }
    char title[300];
    std::snprintf(title, sizeof title,
                  "Eight playing, server output (SDL_mixer: dummy driver, mixing in its process): CPU of the host "
                  "process, user + system (%% of a core, median of %d processes, %g s each)",
                  counts.eightRuns, counts.eightWindow);
    Table cpu(title, Names(entries), "cpu");
    Table server("Eight playing: CPU of the sound server over the same window (% of a core)", Names(entries));
    Table residentInit("Eight playing: resident memory after start-up, before any start (MiB)", Names(entries));
    Table perChannel("Eight playing: resident memory per playing channel (MiB, from one playing to eight)",
                     Names(entries), "memory");
    Table whole("Eight playing: resident memory of the process (MiB)", Names(entries));
    // In the order RunEightChild prints its figures; k picks both the sample list and the table.
    Table *tables[kFigures] = {&cpu, &server, &residentInit, &perChannel, &whole};
    for (std::size_t f = 0; f < longFiles.size(); ++f) {
        std::vector<std::optional<Cell>> cells[kFigures];
        for (std::size_t i = 0; i < entries.size(); ++i)
            for (std::size_t k = 0; k < kFigures; ++k) {
                // Column 1 is the server's CPU, where -1 stands for no figure; the first sample
                // decides for the whole cell.
                auto &v = figures[f][i][k];
                if (v.empty() || (k == 1 && v.front() < 0))
                    cells[k].emplace_back();
                else
                    cells[k].push_back(Cell{Summarise(v).median, {}});
            }
        for (std::size_t k = 0; k < kFigures; ++k) tables[k]->Row(longFiles[f]->label, cells[k]);
    }
    for (Table *t : tables) t->Print(out);
}

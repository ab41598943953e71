// chanplay_bench: ours against bare framework pipelines and SDL_mixer, on the
// same generated files, in one run. Rows through a private sound server
// measure the shipped libchanplay.so on its default output; silent rows put
// every contestant on a clock-paced output that discards the sound. Prints
// Markdown on stdout and progress on stderr.
#include <SDL2/SDL_mixer.h>
#include <gst/gst.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "measures.h"
#include "report.h"
#include "sound_server.h"

namespace {

// The value of the first line of a /proc file that starts with `name`.
std::string ProcField(const char *file, const char *name) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    return "unknown";
}

void PrintMachine(std::ostream &out) {
    utsname system{};
    uname(&system);
    gchar *gst = gst_version_string();
    const SDL_version *mixer = Mix_Linked_Version();
    out << "## Machine\n\n"
        << "- CPU: " << ProcField("/proc/cpuinfo", "model name") << ", " << std::thread::hardware_concurrency()
        << " threads; memory " << ProcField("/proc/meminfo", "MemTotal") << '\n'
        << "- Kernel: " << system.sysname << ' ' << system.release << ' ' << system.machine << '\n'
        << "- " << gst << "; SDL_mixer " << int(mixer->major) << '.' << int(mixer->minor) << '.'
        << int(mixer->patch) << '\n'
        << "- Outputs: **server** is a private PulseAudio with a null sink (ours: libchanplay.so on its default "
           "output; bare pipelines and the floor: pulsesink with the library's 40 ms buffer, 10 ms latency); "
           "**silent** is fakesink sync=true for every GStreamer contestant (ours: the adapter's SilentOutput()) "
           "and SDL's dummy driver for SDL_mixer\n";
    g_free(gst);
}

// The start ratios the chart draws, one line per file.
void WriteChartData(const std::string &path) {
    std::ofstream data(path);
    data << "file\tfloor\tbare_reused\tbare_rebuilt\tSDL_chunk\tfloor_server\n";
    for (const auto &row : FoundRows("start-silent")) {
        data << '"' << row << '"';
        auto ratio = [&](const char *key, const char *peer) {
            auto ours = Found(key, row, "ours"), other = Found(key, row, peer);
            if (ours && other && other->value > 0)
                data << '\t' << ours->value / other->value;
            else
                data << "\tNaN";
        };
        ratio("start-silent", "floor");
        ratio("start-silent", "bare reused");
        ratio("start-silent", "bare rebuilt");
        ratio("start-silent", "SDL_mixer chunk");
        ratio("start-server", "floor");
        data << '\n';
    }
}

Sink SinkNamed(const char *name) { return std::strcmp(name, "server") == 0 ? Sink::kServer : Sink::kSilent; }

int Usage() {
    std::cerr << "usage: chanplay_bench [--quick] [--only warm|server|length|poll|stop|cold|eight] [--chart FILE]\n";
    return 2;
}

bool InitAll(Contestants &all) {
    for (auto &c : all) {
        if (!c->Init()) {
            std::cerr << c->Name() << " cannot start\n";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The same headless output for SDL_mixer in this process and its children.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    if (argc == 5 && std::strcmp(argv[1], "--cold") == 0) return RunColdChild(argv[2], SinkNamed(argv[3]), argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "--eight") == 0)
        return RunEightChild(argv[2], SinkNamed(argv[3]), argv[4], std::atof(argv[5]));

    Counts counts;
    std::string only, chart;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            counts = {40, 20, 5, 1, 2, 40, 10};
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--chart") == 0 && i + 1 < argc) {
            chart = argv[++i];
        } else {
            return Usage();
        }
    }
    auto wanted = [&](const char *measure) { return only.empty() || only == measure; };

    // Started before anything else, so that this process and its children
    // find it (the class points PulseAudio clients at it).
    soundserver::Server server;
    if (!server.Start()) {
        std::cerr << "chanplay_bench: the private sound server did not start\n";
        return 1;
    }
    std::vector<SoundFile> files;
    try {
        files = MakeSoundFiles();
        PrintMachine(std::cout);
        std::cout << "\n## Figures\n";
        if (wanted("warm") || wanted("length") || wanted("poll") || wanted("stop")) {
            Contestants silent = AllContestants(Sink::kSilent);
            if (!InitAll(silent)) return 1;
            if (wanted("warm")) MeasureWarmStarts(silent, files, counts.warmStarts, Sink::kSilent, std::cout);
            if (wanted("length")) {
                auto lengths = MakeLengthFiles();
                Contestants pair;
                pair.push_back(std::move(silent[0]));
                pair.push_back(std::move(silent[3]));  // the floor
                MeasureLengths(pair, lengths, counts.lengthStarts, std::cout);
                silent[0] = std::move(pair[0]);
                silent[3] = std::move(pair[1]);
            }
            if (wanted("poll")) MeasurePolls(silent, files, std::cout);
            if (wanted("stop")) MeasureStops(*silent[0], files, counts.stops, Sink::kSilent, std::cout);
            for (auto &c : silent) c->Dispose();
        }
        if (wanted("server") || wanted("stop")) {
            Contestants heard = AllContestants(Sink::kServer);
            if (!InitAll(heard)) return 1;
            if (wanted("server")) MeasureWarmStarts(heard, files, counts.serverStarts, Sink::kServer, std::cout);
            if (wanted("stop")) MeasureStops(*heard[0], files, counts.stops, Sink::kServer, std::cout);
            for (auto &c : heard) c->Dispose();
        }
        if (wanted("cold")) MeasureColdStarts(files, counts, std::cout);
        if (wanted("eight")) MeasureEight(files, counts, std::cout);
        const int missed = PrintTargets(std::cout);
        std::cout << "\n" << missed << " target line(s) missed.\n";
        if (!chart.empty()) WriteChartData(chart);
    } catch (const std::exception &e) {
        std::cerr << "chanplay_bench: " << e.what() << '\n';
        RemoveSoundFiles(files);
        return 1;
    }
    RemoveSoundFiles(files);
    return 0;
}

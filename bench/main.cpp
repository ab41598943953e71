// chanplay_bench: ours against the bare framework pipeline and SDL_mixer, on
// the same generated files and the same headless real-time output, in one run.
// Prints Markdown tables on stdout and progress on stderr.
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
        << int(mixer->patch) << " with SDL's dummy audio driver\n"
        << "- Output for all: headless and clock-paced (fakesink sync=true for the pipelines)\n";
    g_free(gst);
}

int Usage() {
    std::cerr << "usage: chanplay_bench [--quick] [--only warm|poll|cold|eight]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // The same headless output for SDL_mixer in this process and its children.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    if (argc == 4 && std::strcmp(argv[1], "--cold") == 0) return RunColdChild(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--eight") == 0) return RunEightChild(argv[2], argv[3], std::atof(argv[4]));

    Counts counts;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            counts = {40, 5, 1, 2};
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            return Usage();
        }
    }
    auto wanted = [&](const char *measure) { return only.empty() || only == measure; };

    try {
        auto files = MakeSoundFiles();
        Contestants all = AllContestants();
        for (auto &c : all) {
            if (!c->Init()) {
                std::cerr << c->Name() << " cannot start\n";
                return 1;
            }
        }
        PrintMachine(std::cout);
        std::cout << "\n## Figures\n";
        if (wanted("warm")) MeasureWarmStarts(all, files, counts, std::cout);
        if (wanted("poll")) MeasurePolls(all, files, std::cout);
        for (auto &c : all) c->Dispose();
        if (wanted("cold")) MeasureColdStarts(all, files, counts, std::cout);
        if (wanted("eight")) MeasureEight(all, files, counts, std::cout);
        std::vector<std::string> longRows, allRows;
        for (const auto &file : files) {
            allRows.push_back(file.label);
            if (file.seconds > 5) longRows.push_back(file.label);
        }
        PrintTargets(longRows, allRows, std::cout);
        RemoveSoundFiles(files);
    } catch (const std::exception &e) {
        std::cerr << "chanplay_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

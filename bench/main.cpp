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

namespace {

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

void PrintMachine(std::ostream &out) {
    utsname system{};
    uname(&system);
    gchar *gst = gst_version_string();
    const SDL_version *mixer = Mix_Linked_Version();
    out << "## Machine\n\n"
        << "- CPU: " << CpuModel() << ", " << std::thread::hardware_concurrency() << " threads\n"
        << "- Kernel: " << system.sysname << ' ' << system.release << ' ' << system.machine << '\n'
        << "- " << gst << "; SDL_mixer " << int(mixer->major) << '.' << int(mixer->minor) << '.'
        << int(mixer->patch) << " with SDL's dummy audio driver\n"
        << "- Output for all: headless and clock-paced (fakesink sync=true for the pipelines)\n";
    g_free(gst);
}

int Usage() {
    std::cerr << "usage: chanplay_bench [--quick]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // The same headless output for SDL_mixer in this process and its children.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    if (argc == 4 && std::strcmp(argv[1], "--cold") == 0) return RunColdChild(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "--eight") == 0) return RunEightChild(argv[2], argv[3], std::atof(argv[4]));

    Counts counts;
    if (argc == 2 && std::strcmp(argv[1], "--quick") == 0) {
        counts = {40, 5, 1, 2};
    } else if (argc != 1) {
        return Usage();
    }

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
        MeasureWarmStarts(all, files, counts, std::cout);
        MeasurePolls(all, files, std::cout);
        for (auto &c : all) c->Dispose();
        MeasureColdStarts(all, files, counts, std::cout);
        MeasureEight(all, files, counts, std::cout);
        RemoveSoundFiles(files);
    } catch (const std::exception &e) {
        std::cerr << "chanplay_bench: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

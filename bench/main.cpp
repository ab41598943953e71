// chanplay_bench: ours against SDL_mixer and OpenAL Soft through private
// sound servers, PulseAudio and PipeWire, in one run. Each contestant plays
// in a process of its own (hosts/): ours is the shipped libchanplay.so
// loaded through its header, the peers SDL_mixer 2 on SDL's pulseaudio
// driver and OpenAL Soft on its pulse backend. What they play is recorded
// from the null sink's monitor. Prints Markdown on stdout and progress on
// stderr.
#include <SDL2/SDL_mixer.h>
#include <gst/gst.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "child_process.h"
#include "measures.h"
#include "proc_stats.h"
#include "report.h"

namespace {

using Kind = soundserver::Server::Kind;

// The value of the first line of a /proc file that starts with `name`.
std::string ProcField(const char *file, const char *name) {
    // An unreadable file yields no lines, so the caller gets "unknown" instead of an error.
    std::ifstream in(file);
    // Searching backwards from position 0 can match only at the start of a line, so this is a
    // prefix test. The value starts at the first character after the colon that is neither blank
    // nor tab: "MemTotal:   16 kB" gives "16 kB".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    return "unknown";
}

// Keeps the first line of what the command prints, or everything when there is no line break. A
// command that cannot be run within 3 s costs only its version, not the whole bench.
std::string Version(const char *command) {
    std::string out;
    if (!childproc::Run({command, "--version"}, std::chrono::milliseconds(3000), &out)) return "unknown";
    return out.substr(0, out.find('\n'));
}

// Runs before any server starts, so the machine's description heads the report even if a later
// step fails.
void PrintMachine(std::ostream &out, const Programs &programs) {
    // Zeroed first, so that a failing uname prints empty names and not stray memory.
    utsname system{};
    uname(&system);
    gchar *gst = gst_version_string();
    // Asks the library loaded at run time, not the headers compiled against. Its parts are
    // byte-sized, hence the int casts below: without them the stream would print characters.
    const SDL_version *mixer = Mix_Linked_Version();
    out << "## Machine\n\n"
        << "- CPU: " << ProcField("/proc/cpuinfo", "model name") << ", " << std::thread::hardware_concurrency()
        << " threads; memory " << ProcField("/proc/meminfo", "MemTotal") << '\n'
        << "- Kernel: " << system.sysname << ' ' << system.release << ' ' << system.machine << '\n'
        << "- " << gst << "; SDL_mixer " << int(mixer->major) << '.' << int(mixer->minor) << '.'
        << int(mixer->patch) << "; OpenAL Soft " << CHANPLAY_OPENAL_VERSION << " (libsndfile "
        << CHANPLAY_SNDFILE_VERSION << " decodes for it); " << Version("pulseaudio") << "; " << Version("pipewire").substr(0, 60) << '\n'
        << "- Ours: `" << std::filesystem::path(programs.library).filename().string()
        << "` as built beside this bench unless `--library` named another\n";
    g_free(gst);
}

int Usage() {
    std::cerr << "usage: chanplay_bench [--quick] [--server pulseaudio|pipewire]...\n"
                 "                      [--only fresh|latency|alsa|gaps|eight|starts|stops|restarts|memory]... [--library PATH]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    // Burners starts this same program with "--burn N" to load the cores. This must come before
    // the option loop, which would answer with the usage text.
    if (argc == 3 && std::strcmp(argv[1], "--burn") == 0) return Burn(std::atoi(argv[2]));

    Counts counts;
    std::vector<Kind> kinds;
    std::vector<std::string> only;
    Programs programs{CHANPLAY_OURS_HOST, CHANPLAY_SDL_HOST, CHANPLAY_OPENAL_HOST, CHANPLAY_LIBRARY};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its test below and ends in Usage.
        const bool more = i + 1 < argc;
        if (arg == "--quick") {
            counts = Counts::Quick();
        } else if (arg == "--server" && more) {
            const std::string name = argv[++i];
            if (name != "pulseaudio" && name != "pipewire") return Usage();
            kinds.push_back(name == "pipewire" ? Kind::kPipeWire : Kind::kPulseAudio);
        } else if (arg == "--only" && more) {
            only.push_back(argv[++i]);
        } else if (arg == "--library" && more) {
            // Made absolute here, so the name no longer depends on the directory it is resolved
            // in.
            programs.library = std::filesystem::absolute(argv[++i]).string();
        } else {
            return Usage();
        }
    }
    // With no --server given, both are measured, PulseAudio first; repeated options run in the
    // order given.
    if (kinds.empty()) kinds = {Kind::kPulseAudio, Kind::kPipeWire};
    // An empty list selects every measure; each --only adds one to the selection.
    const auto wanted = [&](const char *measure) {
        return only.empty() || std::find(only.begin(), only.end(), measure) != only.end();
    };

    // Declared outside the try block so that the handler can still remove the files after a
    // failure.
    SoundFiles files;
    Results results;
    std::vector<std::string> servers;
    try {
        files = MakeSoundFiles();
        PrintMachine(std::cout, programs);
        for (Kind kind : kinds) {
            // The fixture takes its kind from the environment, as the tests choose it.
            setenv("CHANPLAY_TEST_SERVER", soundserver::Server::Name(kind), 1);
            // Lives for one pass of the loop: it is destroyed, along with the setup that refers to
            // it, before the next kind starts.
            soundserver::Server server;
            // This throw leaves the loop for the handler at the end, so the run ends with status 1
            // and prints no figures, even those of a server already measured.
            if (!server.Start()) throw std::runtime_error(std::string("the private ") + soundserver::Server::Name(kind) +
                                                         " did not start");
            const std::string name = kind == Kind::kPipeWire ? "PipeWire" : "PulseAudio";
            servers.push_back(name);
            // Holds references to the server and the files, so it must not outlive this pass. The
            // program's own name goes along for the measures that start busy loops.
            const Setup setup{server, name, programs, files, counts, argv[0]};
            if (wanted("fresh")) MeasureFresh(setup, results);
            if (wanted("latency")) MeasureLatency(setup, results);
            if (wanted("alsa")) MeasureAlsa(setup, results);
            if (wanted("gaps")) MeasureGaps(setup, results);
            if (wanted("eight")) MeasureEight(setup, results);
            if (wanted("starts")) MeasureStarts(setup, results);
            if (wanted("stops")) MeasureStops(setup, results);
            if (wanted("restarts")) MeasureRestarts(setup, results);
            if (wanted("memory")) MeasureMemory(setup, results);
        }
        std::cout << "\n## Figures\n";
        // Tables are printed only after every server has been measured, from the figures kept
        // under each server's name.
        for (const auto &name : servers) PrintServerTables(std::cout, results, name, counts);
        const int missed = PrintTargets(std::cout, results, servers);
        std::cout << "\n" << missed << " target line(s) missed.\n";
        if (!results.failures().empty()) {
            std::cout << "\nMeasures that failed:\n\n";
            for (const auto &f : results.failures()) std::cout << "- " << f << '\n';
        }
    } catch (const std::exception &e) {
        std::cerr << "chanplay_bench: " << e.what() << '\n';
        RemoveSoundFiles(files);
        return 1;
    }
    RemoveSoundFiles(files);
    // Missed targets and failed measures appear only in the report; the exit status stays 0 for
    // them.
    return 0;
}

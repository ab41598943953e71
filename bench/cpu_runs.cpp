/*
 * Measures CPU, context switches, memory and streams of a host process while it plays eight
 * sounds. MeasureEight goes over formats, runs and contestants, and RunEight takes a fresh Host
 * through start-up, loading, playing and stopping. A step that fails there throws, and
 * MeasureEight records it and goes on with the next contestant. Window takes its first readings
 * when it is built and the differences in Keep, so the sleep has to lie between the two.
 */
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "measures.h"
#include "proc_stats.h"

namespace {

// CPU time of the host and of the server over a window, as % of a core.
class Window {
public:
    // The server's processes are listed once, so both readings cover the same ones. The clock is
    // read last here and first in Keep, so the time the readings take is left out of the window.
    explicit Window(pid_t host) : host_(host), server_(ServerProcesses()) {
        cpu_ = CpuOf(host_);
        serverCpu_ = CpuOf(server_);
        switches_ = ContextSwitches(host_);
        wall_ = Now();
    }
    void Keep(Results &results, const std::string &server, const std::string &what, Who who) const {
        // 0.5 s of CPU over a 10 s window gives 5.
        const double wall = Now() - wall_, host = CpuBetween(cpu_, CpuOf(host_)) * 100 / wall;
        const double served = CpuBetween(serverCpu_, CpuOf(server_)) * 100 / wall;
        results.Add(server, "host % " + what, who, host);
        results.Add(server, "server % " + what, who, served);
        results.Add(server, "host+server % " + what, who, host + served);
        results.Add(server, "switches/s " + what, who, static_cast<double>(ContextSwitches(host_) - switches_) / wall);
    }

private:
    pid_t host_;
    std::vector<pid_t> server_;
    CpuTime cpu_, serverCpu_;
    double wall_;
    long switches_;
};

// One fresh process: start-up, one sound, eight, the window; then, for
// WAV, nothing playing for the idle window.
void RunEight(const Setup &setup, Who who, const std::string &format, const std::string &path, Results &results) {
    const std::string &s = setup.name;
    Host host(who, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    results.Add(s, "rss init MiB", who, ResidentMiB(host.pid()));
    if (host.Ask("load " + path, 60)[0] != "ok") throw std::runtime_error("cannot load " + path);
    const auto play = [&] {
        if (AskTimed(host, "play 16 " + path).result < 0) throw std::runtime_error("a start failed");
    };
    play();
    Sleep(0.5);
    const double one = ResidentMiB(host.pid());
    for (int n = 1; n < 8; ++n) play();
    Sleep(1);
    {
        Window window(host.pid());
        Sleep(setup.counts.cpuWindow);
        window.Keep(results, s, format, who);
    }
    const double eight = ResidentMiB(host.pid());
    // Seven starts lie between the two readings, so 24 MiB and 38 MiB give 2 MiB each. What the
    // first start loads once is in both and cancels out.
    results.Add(s, "rss per channel MiB " + format, who, (eight - one) / 7);
    results.Add(s, "rss eight MiB " + format, who, eight);
    results.Note(s, "streams eight " + format + " " + NameOf(who), Describe(StreamsOf(host.pid())));
    // A sound that ended early would make eight look cheaper, so the run fails unless all eight
    // still play.
    for (int slot = 0; slot < 8; ++slot)
        if (AskTimed(host, "state " + std::to_string(slot)).result != 1)
            throw std::runtime_error("a sound ended within the window");
    AskTimed(host, "stop -1");
    if (format == "wav") {
        Window idle(host.pid());
        Sleep(setup.counts.idleWindow);
        idle.Keep(results, s, "idle", who);
        results.Note(s, std::string("streams idle ") + NameOf(who), Describe(StreamsOf(host.pid())));
    }
    host.Ask("dispose");
}

}  // namespace

void MeasureEight(const Setup &setup, Results &results) {
    // The server at the latency its clients ask, not the short one the
    // recordings need.
    setup.server.KeepShortLatency(false);
    Sleep(0.5);
    const std::pair<std::string, std::string> formats[] = {{"wav", setup.files.wav}, {"ogg", setup.files.ogg}};
    for (const auto &[format, path] : formats) {
        for (int run = 0; run < setup.counts.cpuRuns; ++run) {
            for (Who who : Turn(run)) {
                std::fprintf(stderr, "%s: eight %s playing, run %d of %d, %s\n", setup.name.c_str(), format.c_str(),
                             run + 1, setup.counts.cpuRuns, NameOf(who));
                // One failed run is recorded and the rest go on, so the short latency is also put
                // back at the end.
                try {
                    RunEight(setup, who, format, path, results);
                } catch (const std::exception &e) {
                    results.Fail(setup.name, std::string("eight playing of ") + NameOf(who), e.what());
                }
            }
        }
    }
    setup.server.KeepShortLatency(true);
}

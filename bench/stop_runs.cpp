// A stop of every channel while eight long sounds play (ours streams them),
// with another thread polling every channel meanwhile: how long the stop
// takes, and how long each poll that overlapped it took. Nothing here needs
// to be heard.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "measures.h"

namespace {

void RunStops(const Setup &setup, Who who, Results &results) {
    const std::string &s = setup.name, &file = setup.files.longWav;
    Host host(who, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    if (host.Ask("load " + file, 60)[0] != "ok") throw std::runtime_error("cannot load the 60 s WAV");
    for (int n = 0; n < setup.counts.allStops; ++n) {
        for (int i = 0; i < 8; ++i)
            if (AskTimed(host, "play 16 " + file).result < 0) throw std::runtime_error("a start of eight failed");
        Sleep(0.05);
        const auto answer = host.Numbers("stop_polled_states -1");
        if (answer.size() < 4 || answer.size() != 4 + static_cast<size_t>(answer[3]))
            throw std::runtime_error("unexpected answer to stop_polled_states");
        results.Add(s, "stop all ms", who, (answer[2] - answer[1]) * 1e-6);
        double slowest = 0;
        for (size_t i = 4; i < answer.size(); ++i) {
            results.Add(s, "poll during stop all us", who, answer[i] * 1e-3);
            slowest = std::max(slowest, answer[i] * 1e-3);
        }
        // The p99 above pools the polls of every stop, so it moves with how
        // long a stop goes on after its lock; the slowest one of each stop is
        // the wait a poll meets there, whatever the rest of the stop costs.
        if (answer.size() > 4) results.Add(s, "slowest poll during stop all us", who, slowest);
        // The pipelines a stop let go are kept again before the next start.
        Sleep(0.1);
    }
    host.Ask("dispose");
}

}  // namespace

void MeasureStops(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    for (Who who : Turn(0)) {
        std::fprintf(stderr, "%s: stops of eight long sounds with a poller, %s\n", setup.name.c_str(), NameOf(who));
        try {
            RunStops(setup, who, results);
        } catch (const std::exception &e) {
            results.Fail(setup.name, std::string("stops of eight of ") + NameOf(who), e.what());
        }
    }
}

/*
 * Runs each contestant in a new process round after round and records its start-up time, its
 * resident memory and how long its first play call takes. A single monitor records across all
 * rounds, while the time of each successful play call is kept in a list. Once the rounds are over,
 * the recording is searched for the sound of each kept start. An exception in one process becomes
 * a failure row and the remaining processes still run.
 */
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "listen.h"
#include "measures.h"
#include "proc_stats.h"

namespace {

struct FirstStart {
    double call = 0;
};

// One fresh process: start-up, its memory, and a first start heard.
FirstStart RunFresh(const Setup &setup, Who who, Results &results) {
    Host host(who, setup.programs);
    const auto init = host.Ask("init");
    // A failed start-up also answers two words, such as "fail 41.250", so the first word is
    // checked as well as the count.
    if (init.size() != 2 || init[0] != "ok") throw std::runtime_error("start-up failed");
    results.Add(setup.name, "init ms", who, std::stod(init[1]));
    results.Add(setup.name, "fresh rss MiB", who, ResidentMiB(host.pid()));
    if (host.Ask("load " + setup.files.tone)[0] != "ok") throw std::runtime_error("cannot load the tone");
    const Timed start = AskTimed(host, "play 16 " + setup.files.tone);
    if (start.result < 0) throw std::runtime_error("the first start failed");
    results.Add(setup.name, "fresh start ms", who, (start.back - start.call) * 1e3);
    // Keeps the stop later than 250 ms after the call, so it cannot cut into the stretch searched
    // for this start.
    Sleep(0.25);
    AskTimed(host, "stop " + std::to_string(start.result));
    Sleep(0.1);
    host.Ask("dispose");
    return {start.call};
}

}  // namespace

void MeasureFresh(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    auto monitor = Monitor::Start(setup.server.kind());
    struct Start {
        Who who;
        double call;
    };
    std::vector<Start> starts;
    for (int round = 0; round < setup.counts.fresh; ++round) {
        std::fprintf(stderr, "%s: fresh processes, round %d of %d\n", setup.name.c_str(), round + 1, setup.counts.fresh);
        for (Who who : Turn(round)) {
            try {
                // A throw in RunFresh skips the push, so no sound is looked for, though rows added
                // before the throw remain.
                starts.push_back({who, RunFresh(setup, who, results).call});
            } catch (const std::exception &e) {
                results.Fail(setup.name, std::string("fresh process of ") + NameOf(who), e.what());
            }
        }
    }
    const Heard heard = monitor->TakeUntil(Now());
    for (const auto &s : starts) {
        if (auto sound = SoundFrom(heard, s.call, s.call + 0.25))
            results.Add(setup.name, "fresh ear ms", s.who, (*sound - s.call) * 1e3);
        else
            results.Fail(setup.name, std::string("first start of ") + NameOf(s.who), "not heard within 250 ms");
    }
}

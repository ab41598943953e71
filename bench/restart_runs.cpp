// A host that wants a sound again when it ends: it polls every millisecond,
// stops the ended channel and starts the file again. What a listener hears
// between the two is the silence from the last sample of one play to the
// first of the next.
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "listen.h"
#include "measures.h"

namespace {

constexpr int kRestarts = 20;

void RunRestarts(const Setup &setup, Monitor &monitor, Host &host, Results &results) {
    const Who who = host.who();
    const std::string &file = setup.files.restart;
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    if (host.Ask("load " + file)[0] != "ok") throw std::runtime_error("cannot load " + file);
    const auto answer = host.Numbers("restart " + std::to_string(kRestarts) + " 16 " + file, 60);
    if (answer.empty() || answer[0] != kRestarts || answer.size() != 1 + static_cast<size_t>(kRestarts))
        throw std::runtime_error("a restart failed");
    const double last = answer.back() * 1e-9;
    const Heard heard = monitor.TakeUntil(last + 0.5);
    for (size_t i = 1; i < answer.size(); ++i) {
        const double at = answer[i] * 1e-9;
        // The silence between the plays lies around the restart's call: a
        // contestant that reads ended before the end is heard restarts
        // early, one that reads it late leaves silence before the call. The
        // window holds no other restart (the plays last 250 ms), and the
        // slowest start so far was heard within 100 ms of its call.
        if (!SoundFrom(heard, at, at + 0.2)) {
            results.Fail(setup.name, std::string("a restart of ") + NameOf(who), "not heard");
            continue;
        }
        const auto gaps = ToneGaps(heard, at - 0.1, at + 0.15, {SoundFiles::kToneHz});
        double silence = 0;
        for (double ms : gaps.at(0)) silence += ms;
        results.Add(setup.name, "restart gap ms", who, silence);
    }
    host.Ask("dispose");
}

}  // namespace

void MeasureRestarts(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    auto monitor = Monitor::Start(setup.server.kind());
    for (Who who : Turn(0)) {
        std::fprintf(stderr, "%s: restarts at the end, %s\n", setup.name.c_str(), NameOf(who));
        try {
            Host host(who, setup.programs);
            RunRestarts(setup, *monitor, host, results);
        } catch (const std::exception &e) {
            results.Fail(setup.name, std::string("restarts of ") + NameOf(who), e.what());
        }
    }
}

// What a start costs the thread that makes it, read from the host's own
// stamps around its calls; nothing here needs to be heard.
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "measures.h"

namespace {

constexpr int kWarmStarts = 40;  // of one file, each stopped before the next
constexpr int kBursts = 10;      // of eight starts back to back

// Warm starts of a file the process has played before, then eight at once.
void RunWarm(const Setup &setup, Who who, Results &results) {
    const std::string &s = setup.name, &tone = setup.files.tone;
    Host host(who, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    if (host.Ask("load " + tone)[0] != "ok") throw std::runtime_error("cannot load the tone");
    // The first start makes the file known (ours stores it); the rest are warm.
    if (AskTimed(host, "play 16 " + tone).result < 0) throw std::runtime_error("the first start failed");
    Sleep(0.3);
    AskTimed(host, "stop -1");
    Sleep(0.1);
    for (int n = 0; n < kWarmStarts; ++n) {
        const Timed start = AskTimed(host, "play 16 " + tone);
        if (start.result < 0) throw std::runtime_error("a warm start failed");
        results.Add(s, "warm play ms", who, (start.back - start.call) * 1e3);
        Sleep(0.03);
        AskTimed(host, "stop " + std::to_string(start.result));
        Sleep(0.03);
    }
    for (int n = 0; n < kBursts; ++n) {
        const Timed burst = AskTimed(host, "play_burst 8 16 " + tone);
        if (burst.result != 8)
            throw std::runtime_error(std::to_string(burst.result) + " of eight starts back to back started");
        results.Add(s, "eight plays ms", who, (burst.back - burst.call) * 1e3);
        Sleep(0.05);
        AskTimed(host, "stop -1");
        Sleep(0.1);
    }
    host.Ask("dispose");
}

// A fresh process's first start, of a file it never saw: for ours m_Play
// alone, for a peer its load and its start, as a game would need both.
void RunFirst(const Setup &setup, Who who, const std::string &format, const std::string &path, Results &results) {
    Host host(who, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    const Timed start = AskTimed(host, "load_play 16 " + path);
    if (start.result < 0) throw std::runtime_error("the first start failed");
    Sleep(0.1);
    if (AskTimed(host, "state " + std::to_string(start.result)).result != 1)
        throw std::runtime_error("not playing 100 ms after its first start");
    results.Add(setup.name, "new file start ms " + format, who, (start.back - start.call) * 1e3);
    AskTimed(host, "stop -1");
    host.Ask("dispose");
}

}  // namespace

void MeasureStarts(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    for (Who who : Turn(0)) {
        std::fprintf(stderr, "%s: warm starts, %s\n", setup.name.c_str(), NameOf(who));
        try {
            RunWarm(setup, who, results);
        } catch (const std::exception &e) {
            results.Fail(setup.name, std::string("warm starts of ") + NameOf(who), e.what());
        }
    }
    const std::pair<std::string, std::string> files[] = {{"wav", setup.files.newWav}, {"ogg", setup.files.newOgg}};
    for (int round = 0; round < setup.counts.fresh; ++round) {
        std::fprintf(stderr, "%s: a new file's first start, round %d of %d\n", setup.name.c_str(), round + 1,
                     setup.counts.fresh);
        for (Who who : Turn(round)) {
            for (const auto &[format, path] : files) {
                try {
                    RunFirst(setup, who, format, path, results);
                } catch (const std::exception &e) {
                    results.Fail(setup.name, "first start of a new " + format + " of " + NameOf(who), e.what());
                }
            }
        }
    }
}

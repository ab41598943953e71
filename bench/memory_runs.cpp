// Memory a host pays for each more channel playing, with a sound the store
// keeps and with one that streams; and ours through more files than its
// store holds, to see its bound hold.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "measures.h"
#include "proc_stats.h"

namespace {

// One fresh process: one start of `path`, then seven more of it; what the
// seven took, each. Every contestant loads the file before it starts.
void RunChannels(const Setup &setup, Who who, const std::string &kind, const std::string &path, Results &results) {
    Host host(who, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    if (host.Ask("load " + path, 60)[0] != "ok") throw std::runtime_error("cannot load " + path);
    const auto play = [&] {
        if (AskTimed(host, "play 16 " + path).result < 0) throw std::runtime_error("a start failed");
    };
    play();
    Sleep(0.5);  // a stored sound is decoded whole by then
    const double one = ResidentMiB(host.pid());
    for (int n = 1; n < 8; ++n) play();
    Sleep(0.5);
    const double eight = ResidentMiB(host.pid());
    for (int slot = 0; slot < 8; ++slot)
        if (AskTimed(host, "state " + std::to_string(slot)).result != 1)
            throw std::runtime_error("not eight playing");
    results.Add(setup.name, "rss per extra channel MiB " + kind, who, (eight - one) / 7);
    AskTimed(host, "stop -1");
    host.Ask("dispose");
}

// Ours alone: 200 different files, one after the other, each played for
// long enough to be decoded whole and so kept, then stopped.
void RunSoak(const Setup &setup, Results &results) {
    const std::string &s = setup.name;
    Host host(Who::kOurs, setup.programs);
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    results.Add(s, "soak rss init MiB", Who::kOurs, ResidentMiB(host.pid()));
    double seen = 0;
    for (std::size_t k = 0; k < setup.files.soak.size(); ++k) {
        const Timed start = AskTimed(host, "play 16 " + setup.files.soak[k]);
        if (start.result < 0) throw std::runtime_error("start " + std::to_string(k + 1) + " of the soak failed");
        Sleep(0.1);
        AskTimed(host, "stop " + std::to_string(start.result));
        const double rss = ResidentMiB(host.pid());
        seen = std::max(seen, rss);
        if (k == 0) results.Add(s, "soak rss first MiB", Who::kOurs, rss);
        if (k + 1 == 40 || k + 1 == 100) results.Add(s, "soak rss " + std::to_string(k + 1) + " MiB", Who::kOurs, rss);
    }
    Sleep(0.2);
    results.Add(s, "soak rss end MiB", Who::kOurs, ResidentMiB(host.pid()));
    results.Add(s, "soak rss seen MiB", Who::kOurs, seen);
    results.Add(s, "soak rss peak MiB", Who::kOurs, PeakResidentMiB(host.pid()));
    host.Ask("dispose");
}

}  // namespace

void MeasureMemory(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    const std::pair<std::string, const std::string &> files[] = {{"stored wav", setup.files.storedWav},
                                                                 {"stored ogg", setup.files.storedOgg},
                                                                 {"streaming wav", setup.files.longWav},
                                                                 {"streaming ogg", setup.files.longOgg}};
    for (const auto &[kind, path] : files) {
        for (int run = 0; run < setup.counts.cpuRuns; ++run) {
            for (Who who : Turn(run)) {
                std::fprintf(stderr, "%s: memory per channel, %s, run %d of %d, %s\n", setup.name.c_str(),
                             kind.c_str(), run + 1, setup.counts.cpuRuns, NameOf(who));
                try {
                    RunChannels(setup, who, kind, path, results);
                } catch (const std::exception &e) {
                    results.Fail(setup.name, "memory per channel, " + kind + ", of " + NameOf(who), e.what());
                }
            }
        }
    }
    std::fprintf(stderr, "%s: soak of %zu files, ours\n", setup.name.c_str(), setup.files.soak.size());
    try {
        RunSoak(setup, results);
    } catch (const std::exception &e) {
        results.Fail(setup.name, "soak of ours", e.what());
    }
}

/*
 * Measures how often and for how long steady tones drop out of the recording while the processor
 * is kept busy. Each run gives the hosts from Turn, and then ours through ALSA, a fresh process in
 * turn, and passes each through the same routine with one shared monitor. Failures are thrown up
 * to the run loop, which records them and goes on to the next host.
 */
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "figures.h"
#include "listen.h"
#include "measures.h"
#include "proc_stats.h"

namespace {

// One run: eight tones started, played for the window while every core
// is busy, stopped; the recording of the window examined tone by tone.
// `row` names its figures' rows ("" for the contestants', "alsa " for ours through ALSA).
void RunGaps(const Setup &setup, Monitor &monitor, Host &host, const std::string &row, Results &results) {
    const Who who = host.who();
    if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
    for (const auto &path : setup.files.gapTones)
        if (host.Ask("load " + path)[0] != "ok") throw std::runtime_error("cannot load " + path);
    double from = 0, until = 0;
    {
        Burners burners(setup.self);
        Sleep(0.3);
        for (const auto &path : setup.files.gapTones) {
            const Timed start = AskTimed(host, "play 16 " + path);
            if (start.result < 0) throw std::runtime_error("a start failed under load");
            // Overwritten by each start, so it ends as the return time of the last one, on the
            // same clock as Now.
            from = start.back;
        }
        // Every tone heard by then: the slowest starts heard so far, OpenAL
        // Soft's, took about 90 ms.
        from += 0.15;
        // The window opens 0.15 s after the last start returned, so sleeping 0.2 s extra leaves it
        // at least gapWindow + 0.05 s long.
        Sleep(setup.counts.gapWindow + 0.2);
        // Taken before the stop, so that the silence the stop causes is not counted as a gap.
        until = Now();
        AskTimed(host, "stop -1");
    }
    std::vector<double> hz;
    for (std::size_t k = 0; k < setup.files.gapTones.size(); ++k) hz.push_back(SoundFiles::GapHz(k));
    const auto gaps = ToneGaps(monitor.TakeUntil(until), from, until, hz);
    double count = 0, longest = 0, total = 0;
    for (const auto &tone : gaps) {
        count += static_cast<double>(tone.size());
        for (double ms : tone) {
            longest = std::max(longest, ms);
            total += ms;
        }
    }
    // Gaps are pooled over the tones: 12 and 5 ms in one and 20 ms in another give a count of 3, a
    // longest of 20 and a total of 37.
    results.Add(setup.name, row + "gaps", who, count);
    results.Add(setup.name, row + "longest gap ms", who, longest);
    results.Add(setup.name, row + "gap total ms", who, total);
    results.Add(setup.name, row + "gap window s", who, until - from);
    host.Ask("dispose");
}

}  // namespace

void MeasureGaps(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    auto monitor = Monitor::Start(setup.server.kind());
    for (int run = 0; run < setup.counts.gapRuns; ++run) {
        for (Who who : Turn(run)) {
            std::fprintf(stderr, "%s: gaps under load, run %d of %d, %s\n", setup.name.c_str(), run + 1,
                         setup.counts.gapRuns, NameOf(who));
            try {
                Host host(who, setup.programs);
                RunGaps(setup, *monitor, host, "", results);
            } catch (const std::exception &e) {
                results.Fail(setup.name, std::string("gaps of ") + NameOf(who), e.what());
            }
        }
        std::fprintf(stderr, "%s: gaps under load, run %d of %d, ours through ALSA\n", setup.name.c_str(), run + 1,
                     setup.counts.gapRuns);
        try {
            auto host = StartAlsaHost(setup);
            RunGaps(setup, *monitor, *host, "alsa ", results);
        } catch (const std::exception &e) {
            results.Fail(setup.name, "gaps of ours through ALSA", e.what());
        }
    }
}

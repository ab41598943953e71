#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "figures.h"
#include "listen.h"
#include "measures.h"

namespace {

// OpenAL Soft's stream holds 60 to 70 ms: its starts, stops and volume
// changes are heard up to about 90 ms after the call.
constexpr double kHeardBy = 0.15;   // every start so far was heard well within it
constexpr double kSettle = 0.15;    // after a volume change, before the next call
constexpr double kStopped = 0.16;   // after a stop, before the next start
constexpr double kHalfway = 0.42;   // -7.5 dB: halfway, in dB, from step 16 to step 8
constexpr int kWarmUps = 3;         // trials after each start-up that are not counted

struct Trial {
    bool lead;  // the file with 100 ms of leading silence
    Timed play, volume, stop;
};

// A start, a volume change 15 dB down, back up, and a stop at full level.
Trial RunTrial(Host &host, const std::string &path, bool lead) {
    Trial t{lead, AskTimed(host, "play 16 " + path), {}, {}};
    if (t.play.result < 0) throw std::runtime_error("a start failed");
    const std::string slot = std::to_string(t.play.result);
    Sleep(kHeardBy + (lead ? 0.1 : 0));
    t.volume = AskTimed(host, "volume " + slot + " 8");
    Sleep(kSettle);
    AskTimed(host, "volume " + slot + " 16");
    Sleep(kSettle);
    t.stop = AskTimed(host, "stop " + slot);
    Sleep(kStopped);
    return t;
}

// The rows that need no recording, made while the contestant is up.
void OtherRows(const Setup &setup, Host &host, Results &results) {
    const Who who = host.who();
    const std::string &tone = setup.files.tone;
    for (int n = 0; n < setup.counts.endedStops; ++n) {
        const Timed start = AskTimed(host, "play 16 " + setup.files.blip);
        const std::string slot = std::to_string(start.result);
        if (start.result < 0 || host.Numbers("wait_ended " + slot + " 5000", 10).at(0) != 0)
            throw std::runtime_error("a 30 ms sound did not end within 5 s");
        const Timed stop = AskTimed(host, "stop " + slot);
        results.Add(setup.name, "ended stop ms", who, (stop.back - stop.call) * 1e3);
    }
    for (int n = 0; n < setup.counts.polledStops; ++n) {
        for (const char *how : {"stop", "stop_polled"}) {
            const Timed start = AskTimed(host, "play 16 " + tone);
            Sleep(0.03);
            const Timed stop = AskTimed(host, std::string(how) + " " + std::to_string(start.result));
            results.Add(setup.name, std::string(how) + " call ms", who, (stop.back - stop.call) * 1e3);
        }
    }
    const Timed first = AskTimed(host, "play 16 " + tone);
    results.Add(setup.name, "poll one ns", who, host.Numbers("poll " + std::to_string(first.result) + " 20000").at(0));
    for (int n = 1; n < 8; ++n) AskTimed(host, "play 16 " + tone);
    results.Add(setup.name, "poll all ns", who, host.Numbers("poll -1 20000").at(0));
    AskTimed(host, "stop -1");
    Sleep(kStopped);
    // What the contestant holds on the server while one sound plays.
    const Timed probe = AskTimed(host, "play 16 " + tone);
    Sleep(0.1);
    results.Note(setup.name, std::string("streams ") + NameOf(who), Describe(StreamsOf(host.pid())));
    AskTimed(host, "stop " + std::to_string(probe.result));
    Sleep(kStopped);
}

// A start that played the previous file's sound first is counted in
// `foreign`, not in the figures.
void Analyse(const Setup &setup, const Heard &heard, Who who, const Trial &t, Results &results, int &foreign) {
    const std::string &s = setup.name;
    const auto sound = SoundFrom(heard, t.play.call, t.volume.call);
    if (!sound) return results.Fail(s, std::string("a start of ") + NameOf(who), "not heard before its volume change");
    // The trials alternate the two files: what is heard first must be the file's own tone.
    const double hz = t.lead ? SoundFiles::kLeadHz : SoundFiles::kToneHz;
    const double other = t.lead ? SoundFiles::kToneHz : SoundFiles::kLeadHz;
    if (ToneAt(heard, *sound, hz) < ToneAt(heard, *sound, other)) {
        ++foreign;
        return;
    }
    results.Add(s, t.lead ? "ear lead100 ms" : "ear ms", who, (*sound - t.play.call) * 1e3);
    if (!t.lead) {
        results.Add(s, "play ms", who, (t.play.back - t.play.call) * 1e3);
        results.Add(s, "return after sound ms", who, (t.play.back - *sound) * 1e3);
    }
    if (auto fell = LevelFell(heard, t.volume.call, t.volume.call + kSettle, hz, kHalfway))
        results.Add(s, "volume ms", who, (*fell - t.volume.call) * 1e3);
    else
        results.Fail(s, std::string("a volume change of ") + NameOf(who), "not heard within 150 ms");
    const double until = t.stop.call + kStopped - 0.01;
    const auto silent = SilentFrom(heard, t.stop.call - 0.05, until);
    if (silent && *silent < until - 0.005)
        results.Add(s, "stop ms", who, (*silent - t.stop.call) * 1e3);
    else
        results.Fail(s, std::string("a stop of ") + NameOf(who), "not silent within 145 ms");
}

}  // namespace

void MeasureLatency(const Setup &setup, Results &results) {
    setup.server.KeepShortLatency(true);
    auto monitor = Monitor::Start(setup.server.kind());
    Host ours(Who::kOurs, setup.programs), sdl(Who::kSdl, setup.programs), openAl(Who::kOpenAl, setup.programs);
    // In blocks, each contestant alone on the server while it is measured:
    // on PipeWire a stream that asks for a short latency shortens the
    // graph's cycle for every other stream too.
    const int blocks = setup.counts.trials >= 20 ? 4 : 2;
    const int perBlock = (setup.counts.trials + blocks - 1) / blocks;
    std::vector<std::pair<Who, Trial>> trials;
    for (int block = 0; block < blocks; ++block) {
        for (Who who : Turn(block)) {
            std::fprintf(stderr, "%s: starts heard, block %d of %d, %s\n", setup.name.c_str(), block + 1, blocks,
                         NameOf(who));
            Host &host = who == Who::kOurs ? ours : who == Who::kSdl ? sdl : openAl;
            try {
                if (host.Ask("init")[0] != "ok") throw std::runtime_error("start-up failed");
                for (const auto *path : {&setup.files.tone, &setup.files.lead100, &setup.files.blip})
                    if (host.Ask("load " + *path)[0] != "ok") throw std::runtime_error("cannot load " + *path);
                for (int n = 0; n < kWarmUps; ++n) RunTrial(host, setup.files.tone, false);
                for (int n = 0; n < perBlock; ++n) {
                    trials.emplace_back(who, RunTrial(host, setup.files.tone, false));
                    trials.emplace_back(who, RunTrial(host, setup.files.lead100, true));
                }
                if (block + 2 > blocks) OtherRows(setup, host, results);
                host.Ask("dispose");
            } catch (const std::exception &e) {
                results.Fail(setup.name, std::string("starts heard of ") + NameOf(who), e.what());
            }
        }
    }
    const Heard heard = monitor->TakeUntil(Now());
    int foreign[std::size(kEveryone)] = {};
    for (const auto &[who, trial] : trials)
        Analyse(setup, heard, who, trial, results, foreign[static_cast<int>(who)]);
    for (Who who : kEveryone) {
        const int count = foreign[static_cast<int>(who)];
        results.Add(setup.name, "foreign starts", who, count);
        if (count)
            results.Fail(setup.name, std::string("starts of ") + NameOf(who),
                         std::to_string(count) + " played the sound of the file before them first (left out of the figures)");
    }
}

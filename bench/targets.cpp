// The targets: one line each per server, PASS or MISS, and for a MISS what
// the run saw standing in its way.
#include <cstdio>
#include <functional>
#include <optional>

#include "figures.h"
#include "report.h"

namespace {

// How the judged figure is made: ours divided by the peer's, ours minus the peer's, or ours alone
// for kFigure and kBetween. kBetween has a lower bound as well, and the bounds themselves pass.
// kNotJudged prints the ratio without a verdict.
enum class Judge { kRatio, kDifference, kFigure, kBetween, kNotJudged };

// The measure is read only by the short form of Printer::Line; targets whose figures are computed
// leave it empty. A kNotJudged target must keep peerToo true, since its ratio divides by the
// peer's figure.
struct Target {
    const char *name;
    std::string measure;
    Judge judge;
    double limit, lower = 0;
    bool peerToo = true;  // the peer's figure is shown beside
};

// Prints the rows of one server and counts the misses among them. It holds references only, so the
// stream, the results and the server's name must outlive it.
struct Printer {
    std::ostream &out;
    const Results &results;
    const std::string &server;
    int missed = 0;

    std::optional<double> Ours(const std::string &m) const { return results.Median(server, m, Who::kOurs); }
    std::optional<double> Peer(const std::string &m) const { return results.Median(server, m, Who::kPeer); }

    // One line; `why` is asked only for a MISS.
    void Line(const Target &t, std::optional<double> ours, std::optional<double> peer,
              const std::function<std::string(double)> &why) {
        out << "| " << t.name << " | " << server << " | " << (ours ? FormatFigure(*ours) : "-") << " | "
            << (t.peerToo && peer ? FormatFigure(*peer) : "-") << " | ";
        // A ratio or difference needs the peer even when its column is hidden; a figure judged
        // alone does not, and a missing peer then shows as a dash.
        const bool needsPeer = t.judge == Judge::kRatio || t.judge == Judge::kDifference ||
                               (t.judge == Judge::kNotJudged && t.peerToo);
        if (!ours || (needsPeer && (!peer || *peer <= 0))) {
            // An unmeasured target counts as missed, the not judged ones included, so a run that
            // measured nothing cannot look like a pass. A peer's figure of zero or less is treated
            // as unmeasured too, which also keeps the division below from dividing by zero.
            ++missed;
            out << "- | MISS | not measured |\n";
            return;
        }
        const double figure = t.judge == Judge::kRatio || t.judge == Judge::kNotJudged ? *ours / *peer
                              : t.judge == Judge::kDifference                         ? *ours - *peer
                                                                                      : *ours;
        out << FormatFigure(figure) << " | ";
        // Leaves before the reason is asked for, which is why the not judged targets can pass an
        // empty function.
        if (t.judge == Judge::kNotJudged) {
            out << "not judged | |\n";
            return;
        }
        const bool met = t.judge == Judge::kBetween ? figure >= t.lower && figure <= t.limit : figure <= t.limit;
        if (met) {
            out << "PASS | |\n";
            return;
        }
        ++missed;
        out << "MISS | " << why(figure) << " |\n";
    }

    void Line(const Target &t, const std::function<std::string(double)> &why) {
        Line(t, Ours(t.measure), Peer(t.measure), why);
    }

    // Joins the notes of both contestants on one topic. The suffixes are part of the stored keys
    // and must equal what the notes were filed under.
    std::string Streams(const std::string &topic) const {
        return "ours: " + results.NoteOf(server, topic + " ours") + "; the peer: " + results.NoteOf(server, topic + " SDL_mixer");
    }
    // Medians of both contestants as text, with a dash for one without values, so a reason can be
    // given even when its supporting measure is missing.
    std::string Figure(const std::string &measure, const char *unit) const {
        auto a = Ours(measure), b = Peer(measure);
        return (a ? FormatFigure(*a) : "-") + unit + " against the peer's " + (b ? FormatFigure(*b) : "-") + unit;
    }
};

void ServerTargets(Printer &p) {
    // The reasons are lambdas so that notes and medians are looked up only for a row that missed.
    const auto cpuWhy = [&p](double) {
        return p.Streams("streams eight wav") + "; context switches a second " + p.Figure("switches/s wav", "") +
               "; server " + p.Figure("server % wav", " %");
    };
    p.Line({"host CPU, eight WAVs playing <= 1.5 x the peer's", "host % wav", Judge::kRatio, 1.5}, cpuWhy);
    p.Line({"host + server CPU, eight WAVs <= 1.0 x the peer's", "host+server % wav", Judge::kRatio, 1.0}, cpuWhy);
    p.Line({"host CPU, eight Oggs (the peer decoded them at load)", "host % ogg", Judge::kNotJudged, 0}, {});
    p.Line({"host + server CPU, eight Oggs", "host+server % ogg", Judge::kNotJudged, 0}, {});
    p.Line({"host CPU, nothing playing for 10 s after a sound <= the peer's", "host % idle", Judge::kRatio, 1.0},
           [&p](double) { return "after the stop, " + p.Streams("streams idle") + "; server " + p.Figure("server % idle", " %"); });
    const auto heldWhy = [&p](double) {
        return "one sound playing, " + p.Streams("streams") + "; a start returns after " + p.Figure("play ms", " ms");
    };
    p.Line({"stop to silence <= the peer's + 5 ms", "stop ms", Judge::kDifference, 5}, heldWhy);
    p.Line({"volume change to heard <= the peer's + 5 ms", "volume ms", Judge::kDifference, 5}, heldWhy);
    p.Line({"warm call to ear <= 1.0 x the peer's", "ear ms", Judge::kRatio, 1.0}, heldWhy);
    // Judged on our figure alone, so a peer is neither needed nor shown. A median of -1 ms passes,
    // one of -2 ms misses.
    p.Line({"m_Play returns 0 to 3 ms after its first sample heard (median; -1.5 ms for the calibration)",
            "return after sound ms", Judge::kBetween, 3, -1.5, false},
           [](double x) {
               // Reached only outside the bounds, so a negative value here is below -1.5 ms and
               // any other is above 3 ms.
               return x < 0 ? "m_Play returns before its sound is heard: it waits for a position the server reports "
                              "ahead of the ear"
                            : "m_Play waits past the moment its sound is heard";
           });
    // Gaps are summed over the runs and not reduced to a median: runs with 0, 0 and 3 gaps have a
    // median of 0, which would pass, but a total of 3, which misses the limit of 0.
    const auto &gaps = p.results.Values(p.server, "gaps", Who::kOurs);
    const auto &peerGaps = p.results.Values(p.server, "gaps", Who::kPeer);
    double total = 0, runsWith = 0, peerTotal = 0;
    for (double g : gaps) {
        total += g;
        // The comparison adds one for each run that had a gap.
        runsWith += g > 0;
    }
    for (double g : peerGaps) peerTotal += g;
    // Without runs the total would be 0 and pass, so an empty series is handed on as no value and
    // the row reads not measured.
    p.Line({"no gap: eight tones under one busy loop per core, no run of 2 ms below -40 dBFS (all runs)", "gaps",
            Judge::kFigure, 0},
           gaps.empty() ? std::nullopt : std::optional<double>(total),
           peerGaps.empty() ? std::nullopt : std::optional<double>(peerTotal), [&](double) {
               // The figure kept per run is that run's longest gap; the percentile at 1.0 takes
               // the largest of them.
               const auto longest = Percentile(p.results.Values(p.server, "longest gap ms", Who::kOurs), 1.0);
               return FormatFigure(total) + " gaps in " + FormatFigure(runsWith) + " of " +
                      std::to_string(gaps.size()) + " runs, the longest " + FormatFigure(longest.value_or(0)) + " ms";
           });
    const auto memoryWhy = [](double x) { return FormatFigure(x) + " MiB"; };
    p.Line({"RSS after m_Init <= 17 MiB (fresh process)", "fresh rss MiB", Judge::kFigure, 17}, memoryWhy);
    p.Line({"RSS per playing channel, WAV <= 0.3 MiB", "rss per channel MiB wav", Judge::kFigure, 0.3}, memoryWhy);
    p.Line({"RSS per playing channel, Ogg <= 0.6 MiB", "rss per channel MiB ogg", Judge::kFigure, 0.6}, memoryWhy);
    p.Line({"m_Init with a live server < 1000 ms (median)", "init ms", Judge::kFigure, 1000}, {});
    p.Line({"stop of a channel whose sound ended < 25 ms (median)", "ended stop ms", Judge::kFigure, 25}, {});
    const auto p99 = [&p](const char *m) {
        return Percentile(p.results.Values(p.server, m, Who::kOurs), 0.99);
    };
    // Both figures are ours: the stop with a poller takes the place of ours, the stop without one
    // that of the peer, and the peer's column stays hidden. A p99 of 3 ms against 2 ms gives 1.5
    // and passes.
    p.Line({"m_Stop's p99 with a polling thread <= 2 x without", "", Judge::kRatio, 2.0, 0, false},
           p99("stop_polled call ms"), p99("stop call ms"), [](double) {
               return "the stop waits behind the poller's calls";
           });
}

// 100 ms of leading silence must read 100 ms later than none, for each
// contestant: means with a tenth cut off each end, as a start's delay
// spreads over a whole period of its stream (10.7 ms for the peer's 512
// frames) and a median of 40 moves by a millisecond with it.
void Calibration(Printer &p) {
    // The peer's reading is checked as well and printed in the column for ours, because it is the
    // measuring itself that is judged. A miss for either contestant counts.
    for (Who who : {Who::kOurs, Who::kPeer}) {
        const auto lead = TrimmedMean(p.results.Values(p.server, "ear lead100 ms", who), 0.1);
        const auto none = TrimmedMean(p.results.Values(p.server, "ear ms", who), 0.1);
        std::optional<double> reading;
        // Means of 142.3 and 41.9 ms read 100.4, inside 98.5 to 101.5. If either series is empty
        // the reading stays unset and the row is a miss.
        if (lead && none) reading = *lead - *none;
        const std::string name = std::string("calibration: 100 ms of leading silence reads 100 +- 1.5 ms (") +
                                 NameOf(who) + ")";
        // The target keeps only a pointer to the name, so the string has to live until the row is
        // printed.
        Target t{name.c_str(), "", Judge::kBetween, 101.5, 98.5, false};
        p.Line(t, reading, std::nullopt, [&](double) {
            const auto &v = p.results.Values(p.server, "ear ms", who);
            return "its call to ear spreads " + FormatFigure(Percentile(v, 0.9).value_or(0) - Percentile(v, 0.1).value_or(0)) +
                   " ms from p10 to p90";
        });
    }
}

}  // namespace

// Returns the misses summed over the servers. Zero means that each judged target was met and that
// none went unmeasured.
int PrintTargets(std::ostream &out, const Results &results, const std::vector<std::string> &servers) {
    out << "\n## Targets\n\nRatios and differences are ours against the peer (SDL_mixer 2, pulseaudio driver, "
           "512-frame chunks, on the same server), medians.\n\n"
        << "| target | server | ours | peer | figure | | what stands in its way |\n|---|---|--:|--:|--:|---|---|\n";
    int missed = 0;
    for (const auto &server : servers) {
        // A new Printer for each server starts its count at zero, so adding it to the sum counts
        // no miss twice.
        Printer p{out, results, server};
        // Calibration rows come first, as the latency targets below them rest on the same
        // readings.
        Calibration(p);
        ServerTargets(p);
        missed += p.missed;
    }
    out.flush();
    return missed;
}

// The targets: one line each per server, PASS or MISS, and for a MISS what
// the run saw standing in its way.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>

#include "figures.h"
#include "report.h"

namespace {

// kScaled: ours <= limit x theirs + lower, the figure ours over that.
enum class Judge { kRatio, kDifference, kFigure, kBetween, kScaled, kNotJudged };
// Whose figure a ratio, a difference or a scale is taken of.
enum class Against { kSdl, kBetterPeer };

// What `limit` and `lower` mean depends on `judge`: an upper bound for a ratio, difference or
// figure, both ends of the range for kBetween, and factor and allowance for kScaled. The targets
// are filled by position, so the upper bound comes before the lower. `measure` is left empty where
// the caller computes the figures itself.
struct Target {
    std::string name, measure;
    Judge judge;
    double limit, lower = 0;
    Against against = Against::kSdl;
};

using Figure = std::optional<double>;

// Writes the rows of one server and counts its misses. It holds references only, so the stream,
// the results and the server's name must outlive it.
struct Printer {
    std::ostream &out;
    const Results &results;
    const std::string &server;
    int missed = 0;

    Figure Of(const std::string &m, Who who) const { return results.Median(server, m, who); }
    // Percentile 1.0 is the largest value. Like Of, it hands on an empty optional when nothing was
    // measured, which Line turns into a row marked as not measured.
    Figure Worst(const std::string &m, Who who) const { return Percentile(results.Values(server, m, who), 1.0); }

    // One line; `why` is asked only for a MISS. The peers' figures are shown
    // as given, and judged against only as the target says.
    // `given`, when set, is what a ratio or difference is taken against.
    void Line(const Target &t, Figure ours, Figure sdl, Figure openAl, const std::function<std::string(double)> &why,
              Figure given = std::nullopt) {
        // The three figure columns are filled before any judging, so a row that cannot be judged
        // still shows whatever was measured.
        const auto cell = [](Figure f) { return f ? FormatFigure(*f) : std::string("-"); };
        out << "| " << t.name << " | " << server << " | " << cell(ours) << " | " << cell(sdl) << " | " << cell(openAl)
            << " | ";
        Figure theirs = sdl;
        // The better peer is the one with the lower figure, which suits costs such as CPU time.
        // Both peers must have been measured: with one missing there is no telling which is
        // better, and the row counts as not measured.
        if (t.against == Against::kBetterPeer) theirs = sdl && openAl ? std::optional(std::min(*sdl, *openAl)) : std::nullopt;
        // Replaces the peer chosen above, whatever `against` says; it serves targets that compare
        // ours with ours under other conditions.
        if (given) theirs = given;
        const bool needsPeer = t.judge == Judge::kRatio || t.judge == Judge::kDifference || t.judge == Judge::kScaled ||
                               t.judge == Judge::kNotJudged;
        // An absent figure is a miss, so a run that failed cannot pass by leaving no values. A
        // peer's figure of zero or less is treated as absent, for a difference as well as for a
        // ratio. kFigure and kBetween skip the peer test, as they use only ours.
        if (!ours || (needsPeer && (!theirs || *theirs <= 0))) {
            ++missed;
            out << "- | MISS | not measured |\n";
            return;
        }
        double figure = *ours;
        if (t.judge == Judge::kRatio || t.judge == Judge::kNotJudged) figure = *ours / *theirs;
        if (t.judge == Judge::kDifference) figure = *ours - *theirs;
        // With a limit of 1.2 and an allowance of 2, a peer's 10 ms permits 14 ms; ours at 7 ms
        // then gives 0.500.
        if (t.judge == Judge::kScaled) figure = *ours / (t.limit * *theirs + t.lower);
        out << FormatFigure(figure) << " | ";
        // Shown for information and not counted, whatever the ratio. Only the check for missing
        // figures above can make such a row a miss.
        if (t.judge == Judge::kNotJudged) {
            out << "not judged | |\n";
            return;
        }
        // For kScaled the limit has already gone into the divisor, so the bound left to compare
        // with is 1.
        const double limit = t.judge == Judge::kScaled ? 1.0 : t.limit;
        // Bounds are inclusive, and the unrounded figure is compared: a ratio of 1.004 against a
        // limit of 1.0 prints as 1.00 and is still a MISS.
        const bool met = t.judge == Judge::kBetween ? figure >= t.lower && figure <= limit : figure <= limit;
        if (met) {
            out << "PASS | |\n";
            return;
        }
        ++missed;
        // An empty function is allowed and leaves the reason blank. Since the reason is asked for
        // only here, it may rely on ours having been measured.
        out << "MISS | " << (why ? why(figure) : "") << " |\n";
    }

    // The medians of the target's measure.
    void Line(const Target &t, const std::function<std::string(double)> &why) {
        // Targets that need another statistic than the median, such as a worst case, a p99 or a
        // sum, call the longer form with their own figures.
        Line(t, Of(t.measure, Who::kOurs), Of(t.measure, Who::kSdl), Of(t.measure, Who::kOpenAl), why);
    }

    // Joins the notes of all contestants with "; ". The topic comes without its trailing space and
    // name, which are added here to form the key of the note.
    std::string Streams(const std::string &topic) const {
        std::string text;
        for (Who who : kEveryone)
            text += std::string(text.empty() ? "" : "; ") + NameOf(who) + ": " +
                    results.NoteOf(server, topic + " " + NameOf(who));
        return text;
    }
    // Ours against both peers, in words.
    std::string Figures(const std::string &measure, const char *unit) const {
        // The unit is appended as it stands, so it brings its own leading space, and it follows
        // the dash of a missing figure as well.
        const auto cell = [&](Who who) {
            const auto f = Of(measure, who);
            return (f ? FormatFigure(*f) : "-") + unit;
        };
        return cell(Who::kOurs) + " against SDL_mixer's " + cell(Who::kSdl) + " and OpenAL Soft's " + cell(Who::kOpenAl);
    }
};

// The host's own CPU is held to the better peer, the sum with the server only to SDL_mixer. A miss
// is explained by the streams each contestant held, its context switches and the server's share,
// the things that can move CPU time from one process to the other.
void CpuTargets(Printer &p) {
    for (const char *format : {"wav", "ogg"}) {
        const std::string f = format, name = f == "wav" ? "WAVs" : "Oggs";
        const auto why = [&p, f](double) {
            return p.Streams("streams eight " + f) + "; context switches a second " +
                   p.Figures("switches/s " + f, "") + "; server " + p.Figures("server % " + f, " %");
        };
        // With ours at 0.9 % and the peers at 1.2 % and 1.0 %, the divisor is 1.0 and the row
        // passes at 0.900.
        p.Line({"host CPU, eight " + name + " playing <= 1.0 x the better of SDL_mixer's and OpenAL Soft's",
                "host % " + f, Judge::kRatio, 1.0, 0, Against::kBetterPeer},
               why);
        // Only the WAV sum has a limit; the Ogg sum is printed with its ratio and left unjudged,
        // so its limit of 0 is never compared.
        if (f == "wav")
            p.Line({"host + server CPU, eight WAVs <= 1.0 x SDL_mixer's", "host+server % wav", Judge::kRatio, 1.0}, why);
        else
            p.Line({"host + server CPU, eight Oggs (against SDL_mixer's)", "host+server % ogg", Judge::kNotJudged, 0}, {});
    }
    p.Line({"host CPU, nothing playing for 10 s after a sound <= SDL_mixer's", "host % idle", Judge::kRatio, 1.0},
           [&p](double) {
               return "after the stop, " + p.Streams("streams idle") + "; server " + p.Figures("server % idle", " %");
           });
}

void StartTargets(Printer &p) {
    const auto heldWhy = [&p](double) {
        return "one sound playing, " + p.Streams("streams") + "; a start returns after " + p.Figures("play ms", " ms");
    };
    // The 5 is in milliseconds, like the measure. Ours being faster gives a negative difference,
    // which passes.
    p.Line({"stop to silence <= SDL_mixer's + 5 ms", "stop ms", Judge::kDifference, 5}, heldWhy);
    p.Line({"volume change to heard <= SDL_mixer's + 5 ms", "volume ms", Judge::kDifference, 5}, heldWhy);
    // The stricter factor hangs on the server's name being exactly this string; any other name
    // gets 1.1. The row's name is built from the same flag, so text and limit stay in step.
    const bool pipeWire = p.server == "PipeWire";
    p.Line({std::string("warm call to ear <= ") + (pipeWire ? "1.0" : "1.1") + " x SDL_mixer's", "ear ms", Judge::kRatio,
            pipeWire ? 1.0 : 1.1},
           heldWhy);
    // Ours is compared with ours here, so the peer columns stay empty and the divisor comes in
    // through `given`. It is a measure of its own, taken in the same run, rather than the "ear ms"
    // of the row above.
    p.Line({"ours through ALSA (the server's plugin): call to ear <= 1.2 x ours through the server, same run", "",
            Judge::kRatio, 1.2},
           p.Of("alsa ear ms", Who::kOurs), std::nullopt, std::nullopt,
           [&p](double) { return "through ALSA " + FormatFigure(p.Of("alsa ear ms", Who::kOurs).value_or(0)) + " ms"; },
           p.Of("alsa beside server ear ms", Who::kOurs));
    // Makes the explanation for a start time. It keeps the pointer `m`, so it must be given a
    // string literal or something that lives as long. The worst value is dereferenced unchecked,
    // which holds because each caller judges a figure drawn from the same measure, and a MISS with
    // a reason means that it had values.
    const auto spread = [&p](const char *m) {
        return [&p, m](double) {
            return "median " + p.Figures(m, " ms") + "; ours' worst " + FormatFigure(*p.Worst(m, Who::kOurs)) + " ms";
        };
    };
    p.Line({"warm m_Play, the same file again, median <= 0.5 ms", "warm play ms", Judge::kFigure, 0.5},
           spread("warm play ms"));
    // The same values as the row before, judged a second time by their maximum. The peers' columns
    // show their maxima too, so that the row compares like with like.
    const Target worst{"warm m_Play, the same file again, worst of 40 <= 2 ms", "warm play ms", Judge::kFigure, 2};
    p.Line(worst, p.Worst(worst.measure, Who::kOurs), p.Worst(worst.measure, Who::kSdl),
           p.Worst(worst.measure, Who::kOpenAl), spread("warm play ms"));
    p.Line({"eight m_Play back to back, the eight calls <= 4 ms (median of 10)", "eight plays ms", Judge::kFigure, 4},
           spread("eight plays ms"));
    // The format keeps its capitals in the row's name, but the measure is lowered as a whole,
    // since the runs add it as "new file start ms wav" and "new file start ms ogg".
    for (const char *format : {"WAV", "Ogg"}) {
        std::string m = std::string("new file start ms ") + format;
        std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
        p.Line({std::string("fresh process, a new 2 s ") + format +
                    ": m_Play <= 1.2 x SDL_mixer's load + play + 2 ms (figure: ours over that)",
                m, Judge::kScaled, 1.2, 2},
               [&p, m](double) { return "the first start took " + p.Figures(m, " ms") + " (the peers: load + play)"; });
    }
}

// Gaps, memory, start-up, and stops and polls under contention. Many of these figures are sums,
// differences or p99s worked out here, so those targets carry an empty measure or call the longer
// form of Line.
void OtherTargets(Printer &p) {
    const auto &gaps = p.results.Values(p.server, "gaps", Who::kOurs);
    // Adds the gaps of all runs. No runs at all must give no figure: a sum of 0 would pass the
    // target without anything having been measured.
    const auto total = [&](Who who) -> Figure {
        const auto &v = p.results.Values(p.server, "gaps", who);
        if (v.empty()) return std::nullopt;
        double sum = 0;
        for (double g : v) sum += g;
        return sum;
    };
    // Counts the runs that had a gap, each comparison adding 0 or 1. Runs with 0, 3, 0 and 1 gaps
    // make a total of 4 in 2 runs.
    double runsWith = 0;
    for (double g : gaps) runsWith += g > 0;
    // The limit of 0 makes a single gap in any run a MISS. The peers' totals are shown beside ours
    // but do not enter the judgement.
    p.Line({"no gap: eight tones under one busy loop per core, no run of 2 ms below -40 dBFS (all runs)", "gaps",
            Judge::kFigure, 0},
           total(Who::kOurs), total(Who::kSdl), total(Who::kOpenAl), [&](double sum) {
               const auto longest = Percentile(p.results.Values(p.server, "longest gap ms", Who::kOurs), 1.0);
               return FormatFigure(sum) + " gaps in " + FormatFigure(runsWith) + " of " + std::to_string(gaps.size()) +
                      " runs, the longest " + FormatFigure(longest.value_or(0)) + " ms";
           });
    {
        // As with the total above, the sum exists only if there were runs, so an ALSA run that
        // never took place is reported as not measured.
        const auto &alsa = p.results.Values(p.server, "alsa gaps", Who::kOurs);
        Figure sum;
        if (!alsa.empty()) {
            sum = 0.0;
            for (double g : alsa) *sum += g;
        }
        p.Line({"no gap through ALSA (the server's plugin): the same tones and load, ours only (all runs)", "",
                Judge::kFigure, 0},
               sum, std::nullopt, std::nullopt, [&](double n) {
                   const auto longest = Percentile(p.results.Values(p.server, "alsa longest gap ms", Who::kOurs), 1.0);
                   return FormatFigure(n) + " gaps in " + std::to_string(alsa.size()) + " runs, the longest " +
                          FormatFigure(longest.value_or(0)) + " ms";
               });
    }
    const auto memoryWhy = [](double x) { return FormatFigure(x) + " MiB"; };
    p.Line({"RSS after m_Init <= 17 MiB (fresh process)", "fresh rss MiB", Judge::kFigure, 17}, memoryWhy);
    // Four rows from two flags. The key ends in, say, "stored wav" or "streaming ogg", and both
    // the limit and the text of the row follow from the same `stored`.
    for (const bool stored : {true, false}) {
        for (const char *format : {"wav", "ogg"}) {
            const std::string kind = (stored ? "stored " : "streaming ") + std::string(format);
            const std::string what = (stored ? "a stored 10 s " : "a streaming 60 s ") +
                                     std::string(format[0] == 'w' ? "WAV" : "Ogg");
            p.Line({"RSS per extra playing channel, " + what + " <= " + (stored ? "0.05" : "0.3") + " MiB",
                    "rss per extra channel MiB " + kind, Judge::kFigure, stored ? 0.05 : 0.3},
                   memoryWhy);
        }
    }
    // The soak is judged by its growth, so what the start-up costs does not count: 20 MiB after
    // the first file and 75 MiB at the peak give 55, within the 64. The column for ours shows this
    // growth and not a resident size.
    const auto first = p.Of("soak rss first MiB", Who::kOurs), peak = p.Of("soak rss peak MiB", Who::kOurs);
    p.Line({"200 different 2 s files in turn: peak RSS <= RSS after the first + 64 MiB (the store's bound)", "",
            Judge::kFigure, 64},
           first && peak ? Figure(*peak - *first) : std::nullopt, std::nullopt, std::nullopt, [&](double) {
               // Both values can be dereferenced, since with either missing the figure is empty
               // and Line returns before it asks for a reason.
               return "from " + FormatFigure(*first) + " MiB after the first file to " + FormatFigure(*peak) +
                      " MiB at the peak, " + FormatFigure(p.Of("soak rss end MiB", Who::kOurs).value_or(0)) +
                      " MiB at the end";
           });
    p.Line({"m_Init with a live server < 1000 ms (median)", "init ms", Judge::kFigure, 1000}, {});
    p.Line({"stop of a channel whose sound ended < 25 ms (median)", "ended stop ms", Judge::kFigure, 25}, {});
    const auto p99 = [&p](const char *m) { return Percentile(p.results.Values(p.server, m, Who::kOurs), 0.99); };
    const auto alone = p99("stop call ms");
    // The p99 without the poller is passed as `given`, making this ours against ours: 5 ms with it
    // and 3 ms alone give 1.67, which passes.
    p.Line({"m_Stop's p99 with a polling thread <= 2 x without", "", Judge::kRatio, 2.0}, p99("stop_polled call ms"),
           std::nullopt, std::nullopt,
           [alone](double) {
               return "the stop waits behind the poller's calls (alone " + FormatFigure(alone.value_or(0)) + " ms)";
           },
           alone);
    // Pools the overlapping polls of all stops before taking the p99, so a stop that many polls
    // overlapped weighs more than one with few.
    const auto during = [&p](Who who) { return Percentile(p.results.Values(p.server, "poll during stop all us", who), 0.99); };
    // Only SDL_mixer's p99 is the divisor; OpenAL Soft's is shown for comparison.
    p.Line({"m_GetState's p99 during m_Stop(-1), eight streaming sounds <= 2 x Mix_Playing's during "
            "Mix_HaltChannel(-1)",
            "", Judge::kRatio, 2.0},
           during(Who::kOurs), during(Who::kSdl), during(Who::kOpenAl), [&p](double) {
               const auto stop = Percentile(p.results.Values(p.server, "stop all ms", Who::kOurs), 0.99);
               const auto slowest = [&p](Who who) {
                   return FormatFigure(
                       Percentile(p.results.Values(p.server, "slowest poll during stop all us", who), 0.5).value_or(0));
               };
               // Adds the median of each stop's slowest poll, a wait that does not shift with how
               // many polls happened to overlap the rest of the stop.
               return "polls wait behind the stop (its p99 " + FormatFigure(stop.value_or(0)) +
                      " ms); the slowest poll of a stop, median: ours " + slowest(Who::kOurs) + " us, Mix_Playing's " +
                      slowest(Who::kSdl) + " us";
           });
}

// 100 ms of leading silence must read 100 ms later than none, for each
// contestant: means with a tenth cut off each end, as a start's delay
// spreads over a whole period of its stream (10.7 ms for SDL_mixer's 512
// frames) and a median of 40 moves by a millisecond with it.
void Calibration(Printer &p) {
    for (Who who : kEveryone) {
        // Subtracting the two means cancels the delay both readings share, leaving just the
        // silence at the head of the file.
        const auto lead = TrimmedMean(p.results.Values(p.server, "ear lead100 ms", who), 0.1);
        const auto none = TrimmedMean(p.results.Values(p.server, "ear ms", who), 0.1);
        Figure reading;
        if (lead && none) reading = *lead - *none;
        // The window runs from 98.5 to 101.5, given upper end first. It bounds the reading from
        // both sides, as a method that reads too little is as wrong as one that reads too much.
        const Target t{std::string("calibration: 100 ms of leading silence reads 100 +- 1.5 ms (") + NameOf(who) + ")",
                       "", Judge::kBetween, 101.5, 98.5};
        // Each contestant's reading goes in as `ours`, even a peer's, so it appears in that column
        // and the contestant is told by the row's name.
        p.Line(t, reading, std::nullopt, std::nullopt, [&](double) {
            const auto &v = p.results.Values(p.server, "ear ms", who);
            return "its call to ear spreads " +
                   FormatFigure(Percentile(v, 0.9).value_or(0) - Percentile(v, 0.1).value_or(0)) + " ms from p10 to p90";
        });
    }
}

}  // namespace

// Prints one table for all servers and returns the misses summed over them; with no servers it
// prints the heading alone and returns 0. Rows that could not be measured are part of the count.
int PrintTargets(std::ostream &out, const Results &results, const std::vector<std::string> &servers) {
    out << "\n## Targets\n\nRatios and differences are ours against SDL_mixer 2 (pulseaudio driver, 512-frame "
           "chunks) unless a line names OpenAL Soft (pulse backend, its default period), both on the same server; "
           "medians.\n\n"
        << "| target | server | ours | SDL_mixer | OpenAL Soft | figure | | what stands in its way |\n"
        << "|---|---|--:|--:|--:|--:|---|---|\n";
    int missed = 0;
    for (const auto &server : servers) {
        // A new Printer for each server starts its count at 0. The calibration rows come first, as
        // they show whether the listening measures below them can be relied on.
        Printer p{out, results, server};
        Calibration(p);
        CpuTargets(p);
        StartTargets(p);
        OtherTargets(p);
        missed += p.missed;
    }
    out.flush();
    return missed;
}

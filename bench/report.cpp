/*
 * Turns one server's collected figures into Markdown tables, ours beside the two peers.
 * PrintServerTables hands PrintTable groups of rows; each row names a measure, under which
 * PrintTable looks up the three contestants' values, shows them through Cell and takes ratios and
 * differences from their medians. The measure strings are the only link to the runs that add the
 * values, so both sides must spell them alike. A figure that was not measured shows as a dash and
 * stops nothing; judging is left to PrintTargets.
 */
#include "report.h"

#include <cstdio>
#include <optional>

#include "figures.h"

// Keeps about three significant digits by choosing the decimals from the magnitude: 123.4 gives
// 123, 12.34 gives 12.3, 1.234 gives 1.23 and 0.1234 gives 0.123. Below 0.01 two significant
// digits are kept, so 0.00123 gives 0.0012, and zero prints as a plain 0.
std::string FormatFigure(double value) {
    char text[32];
    const double size = value < 0 ? -value : value;
    // The thresholds see the value before rounding, so 99.97 still takes one decimal and prints as
    // 100.0. The size is used rather than the value so that negative differences get the same
    // precision as positive ones.
    const char *format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : size >= 0.01 ? "%.3f" : "%.2g";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

namespace {

// What a cell shows after the median: nothing, a percentile, or the largest value.
enum class Spread { kNone, kP90, kP99, kMax };

// One row. The label is free text for the reader, but a pipe character in it would split the cell;
// the measure is the exact key the values were added under.
struct Line {
    const char *label;
    std::string measure;
    Spread spread = Spread::kNone;
};

// Gives "median" or "median / spread", for example "1.20 / 3.45", and a dash when there are no
// values.
std::string Cell(const std::vector<double> &values, Spread spread) {
    const auto median = Median(values);
    // Returning here also keeps an empty list away from the Percentile call below, whose result is
    // dereferenced without a check.
    if (!median) return "-";
    std::string text = FormatFigure(*median);
    // kMax falls through to 1.0, the top of the distribution. kNone gets 1.0 too, but the next
    // line does not use it.
    const double q = spread == Spread::kP90 ? 0.9 : spread == Spread::kP99 ? 0.99 : 1.0;
    if (spread != Spread::kNone) text += " / " + FormatFigure(*Percentile(values, q));
    return text;
}

// The heading and the alignment line have seven columns, so a column added or removed there needs
// the same change in the row printed by the loop.
void PrintTable(std::ostream &out, const Results &results, const std::string &server, const std::string &title,
                const std::vector<Line> &lines) {
    out << "\n### " << server << ": " << title
        << "\n\n| | ours | SDL_mixer | OpenAL Soft | ours/SDL_mixer | ours - SDL_mixer | ours/OpenAL Soft |\n"
        << "|---|--:|--:|--:|--:|--:|--:|\n";
    // A dash stands for a missing median and also for a divisor of zero or less, where a ratio
    // would say nothing. Ours at 3 against a peer's 2 gives 1.50.
    const auto ratio = [](std::optional<double> a, std::optional<double> b) {
        return a && b && *b > 0 ? FormatFigure(*a / *b) : "-";
    };
    for (const auto &line : lines) {
        const auto &ours = results.Values(server, line.measure, Who::kOurs);
        const auto &sdl = results.Values(server, line.measure, Who::kSdl);
        const auto &openAl = results.Values(server, line.measure, Who::kOpenAl);
        // The comparisons use the medians even in rows whose cells also show a spread. The
        // difference needs only that both medians exist, so a peer at 0 and ours at 0.5 leave a
        // dash for the ratio but still show 0.500 as the difference.
        const auto a = Median(ours), b = Median(sdl), c = Median(openAl);
        out << "| " << line.label << " | " << Cell(ours, line.spread) << " | " << Cell(sdl, line.spread) << " | "
            << Cell(openAl, line.spread) << " | " << ratio(a, b) << " | " << (a && b ? FormatFigure(*a - *b) : "-")
            << " | " << ratio(a, c) << " |\n";
    }
}

}  // namespace

void PrintServerTables(std::ostream &out, const Results &results, const std::string &server, const Counts &counts) {
    char title[200];
    std::snprintf(title, sizeof title,
                  "eight playing, %% of a core (median of %d processes each, %g s measured; idle: %g s after "
                  "the sounds stopped)",
                  counts.cpuRuns, counts.cpuWindow, counts.idleWindow);
    // PrintTable takes the title as a std::string and is done with it on return, which is why the
    // same buffer can be filled again for a later table.
    PrintTable(out, results, server, title,
               {{"host, WAV", "host % wav"},
                {"server, WAV", "server % wav"},
                {"host + server, WAV", "host+server % wav"},
                {"host's context switches a second, WAV", "switches/s wav"},
                {"host, Ogg", "host % ogg"},
                {"server, Ogg", "server % ogg"},
                {"host + server, Ogg", "host+server % ogg"},
                {"host's context switches a second, Ogg", "switches/s ogg"},
                {"host, idle", "host % idle"},
                {"server, idle", "server % idle"}});
    PrintTable(out, results, server, "resident memory, MiB (median)",
               {{"after start-up, fresh process", "fresh rss MiB"},
                {"after start-up, the eight-playing processes", "rss init MiB"},
                {"per playing channel, the 25 s WAV of the CPU runs (one to eight)", "rss per channel MiB wav"},
                {"per playing channel, the 25 s Ogg of the CPU runs (one to eight)", "rss per channel MiB ogg"},
                {"eight playing, WAV", "rss eight MiB wav"},
                {"eight playing, Ogg", "rss eight MiB ogg"},
                {"per extra playing channel, a 10 s WAV eight times (ours: stored)", "rss per extra channel MiB stored wav"},
                {"per extra playing channel, a 10 s Ogg eight times (ours: stored)", "rss per extra channel MiB stored ogg"},
                {"per extra playing channel, a 60 s WAV eight times (ours: streams)",
                 "rss per extra channel MiB streaming wav"},
                {"per extra playing channel, a 60 s Ogg eight times (ours: streams)",
                 "rss per extra channel MiB streaming ogg"}});
    // This table lies on its side: one contestant, one row, and a column for each stage of the
    // soak. The columns in the heading and the measures in the loop below are matched by position
    // alone.
    out << "\n### " << server << ": ours through 200 different 2 s WAVs in turn, resident memory, MiB\n\n"
        << "| after start-up | after the first | after 40 | after 100 | at the end | the most seen after a file | "
           "peak (VmHWM) |\n|--:|--:|--:|--:|--:|--:|--:|\n|";
    for (const char *m : {"soak rss init MiB", "soak rss first MiB", "soak rss 40 MiB", "soak rss 100 MiB",
                          "soak rss end MiB", "soak rss seen MiB", "soak rss peak MiB"})
        out << ' ' << Cell(results.Values(server, m, Who::kOurs), Spread::kNone) << " |";
    out << '\n';
    // These rows show the worst start beside the median, because a single long stall on the
    // calling thread would vanish in a median.
    PrintTable(out, results, server, "what a start costs the calling thread, ms (median / worst)",
               {{"warm start, the same file again (of 40)", "warm play ms", Spread::kMax},
                {"eight starts back to back, the eight calls (of 10)", "eight plays ms", Spread::kMax},
                {"fresh process: first start of a new 2 s WAV (ours: m_Play; peers: load + play)",
                 "new file start ms wav", Spread::kMax},
                {"fresh process: first start of a new 2 s Ogg (ours: m_Play; peers: load + play)",
                 "new file start ms ogg", Spread::kMax}});
    std::snprintf(title, sizeof title,
                  "heard on the null sink's monitor, ms (median / p90; %d warm starts of each file)", counts.trials);
    // The first row is a count and so carries no spread; the others are times with their p90.
    PrintTable(out, results, server, title,
               {{"starts that played the previous file's sound first (count)", "foreign starts"},
                {"warm call to ear", "ear ms", Spread::kP90},
                {"the same, 100 ms of leading silence", "ear lead100 ms", Spread::kP90},
                {"start call to return", "play ms", Spread::kP90},
                {"start's return after its first sample heard", "return after sound ms", Spread::kP90},
                {"stop to silence", "stop ms", Spread::kP90},
                {"volume change to heard (halfway, in dB)", "volume ms", Spread::kP90},
                {"a sound started again when it ended (polled every 1 ms): silence heard between", "restart gap ms",
                 Spread::kP90},
                {"fresh process: first start, call to ear", "fresh ear ms", Spread::kP90},
                {"fresh process: first start, call to return", "fresh start ms", Spread::kP90},
                {"fresh process: start-up (m_Init; SDL_Init + Mix_OpenAudio; device and context)", "init ms", Spread::kP90}});
    // The row of overlapping polls pools those of all stops, while the slowest-poll row has at
    // most one value for each stop, and hence a p90 of stops rather than a p99 of polls. Units
    // differ between rows and are given in the labels.
    PrintTable(out, results, server, "calls (ms, median / p99; polls in ns per call)",
               {{"stop of a channel whose sound ended", "ended stop ms", Spread::kP99},
                {"stop 30 ms into a sound", "stop call ms", Spread::kP99},
                {"the same while another thread polls every channel", "stop_polled call ms", Spread::kP99},
                {"stop of all, eight 60 s WAVs playing (ours: streamed), another thread polling", "stop all ms",
                 Spread::kP99},
                {"a poll of every channel overlapping that stop (us)", "poll during stop all us", Spread::kP99},
                {"the slowest of those polls in each stop (us; median / p90 of the stops)", "slowest poll during stop all us",
                 Spread::kP90},
                {"poll of one playing channel (ns)", "poll one ns"},
                {"poll of all, eight playing (ns)", "poll all ns"}});
    // Medians over the runs, so gaps in a minority of them do not show: runs with 0, 0 and 3 gaps
    // read 0 here. The target for gaps adds the runs up instead and would count 3.
    PrintTable(out, results, server, "eight tones under one busy loop per core (per run)",
               {{"runs of 2 ms or more with a tone below -40 dBFS", "gaps"},
                {"their length, ms", "gap total ms"},
                {"the longest, ms", "longest gap ms"},
                {"seconds examined", "gap window s"}});
    // The topics are built from a prefix and the contestant's name, and Printer::Streams in the
    // targets builds the same strings; a change of wording has to be made in both and where the
    // notes are taken.
    out << "\nServer streams, as `pactl list sink-inputs` gave them:\n\n";
    for (Who who : kEveryone) {
        out << "- " << NameOf(who) << ", one sound playing: " << results.NoteOf(server, std::string("streams ") + NameOf(who))
            << "\n- " << NameOf(who) << ", eight WAVs: " << results.NoteOf(server, std::string("streams eight wav ") + NameOf(who))
            << "\n";
    }
}

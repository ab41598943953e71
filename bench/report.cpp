/*
 * Turns the figures gathered in a Results into Markdown tables for one server, ours beside the
 * peer. PrintServerTables names the rows and their measures; PrintTable looks each measure up for
 * both contestants, and Cell and FormatFigure turn the numbers into text. Nothing is measured or
 * stored here, so the tables can be printed again from the same Results. The measure strings are
 * the keys the figures were added under: a key that matches none gives a row of dashes, not an
 * error.
 */
#include "report.h"

#include <cstdio>
#include <optional>

#include "figures.h"

// The number of decimals falls as the value grows, so that figures of very different size keep
// about three digits: 123.4 gives 123, 12.34 gives 12.3, 1.234 gives 1.23. The sign is left out of
// the choice, so a difference of -12.34 is cut like 12.34. Below 0.01 two significant digits are
// kept, so 0.00123 reads 0.0012 and not 0.001. The format is chosen before rounding: 99.96 still
// takes one decimal and prints as 100.0.
std::string FormatFigure(double value) {
    char text[32];
    const double size = value < 0 ? -value : value;
    const char *format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : size >= 0.01 ? "%.3f" : "%.2g";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

namespace {

// What follows the median in a cell: nothing, or the 90th or 99th percentile after a slash.
enum class Spread { kNone, kP90, kP99 };

// One row: the text shown, the key its values are looked up by, and the spread both contestants'
// cells get.
struct Line {
    const char *label;
    std::string measure;
    Spread spread = Spread::kNone;
};

// A dash stands for a measure without values. The percentile is taken without a check of its own,
// so the early return on a missing median has to stay before it.
std::string Cell(const std::vector<double> &values, Spread spread) {
    const auto median = Median(values);
    if (!median) return "-";
    std::string text = FormatFigure(*median);
    if (spread != Spread::kNone) text += " / " + FormatFigure(*Percentile(values, spread == Spread::kP90 ? 0.9 : 0.99));
    return text;
}

// Ratio and difference come from the unrounded medians, so they can differ in the last digit from
// what the printed cells would give. With medians of 12.5 and 10 the row ends in 1.25 and 2.50.
void PrintTable(std::ostream &out, const Results &results, const std::string &server, const std::string &title,
                const std::vector<Line> &lines) {
    out << "\n### " << server << ": " << title << "\n\n| | ours | SDL_mixer | ours/SDL_mixer | ours - SDL_mixer |\n"
        << "|---|--:|--:|--:|--:|\n";
    for (const auto &line : lines) {
        const auto &ours = results.Values(server, line.measure, Who::kOurs);
        const auto &peer = results.Values(server, line.measure, Who::kPeer);
        const auto a = Median(ours), b = Median(peer);
        // The ratio needs a peer's median above zero, the difference only that both exist: ours 3
        // against a peer's 0 prints a dash and then 3.00.
        out << "| " << line.label << " | " << Cell(ours, line.spread) << " | " << Cell(peer, line.spread) << " | "
            << (a && b && *b > 0 ? FormatFigure(*a / *b) : "-") << " | " << (a && b ? FormatFigure(*a - *b) : "-")
            << " |\n";
    }
}

}  // namespace

// Each table takes its medians row by row. The combined host and server rows have measures of
// their own, so they need not equal the sum of the two rows above them.
void PrintServerTables(std::ostream &out, const Results &results, const std::string &server, const Counts &counts) {
    char title[200];
    // This text is a printf format, hence the doubled percent sign; the row labels and keys below
    // are streamed as they are and keep a single one.
    std::snprintf(title, sizeof title,
                  "eight playing, %% of a core (median of %d processes each, %g s measured; idle: %g s after "
                  "the sounds stopped)",
                  counts.cpuRuns, counts.cpuWindow, counts.idleWindow);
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
                {"per playing channel, WAV (one to eight)", "rss per channel MiB wav"},
                {"per playing channel, Ogg (one to eight)", "rss per channel MiB ogg"},
                {"eight playing, WAV", "rss eight MiB wav"},
                {"eight playing, Ogg", "rss eight MiB ogg"}});
    std::snprintf(title, sizeof title,
                  "heard on the null sink's monitor, ms (median / p90; %d warm starts of each file)", counts.trials);
    PrintTable(out, results, server, title,
               {{"starts that played the previous file's sound first (count)", "foreign starts"},
                {"warm call to ear", "ear ms", Spread::kP90},
                {"the same, 100 ms of leading silence", "ear lead100 ms", Spread::kP90},
                {"start call to return", "play ms", Spread::kP90},
                {"start's return after its first sample heard", "return after sound ms", Spread::kP90},
                {"stop to silence", "stop ms", Spread::kP90},
                {"volume change to heard (halfway, in dB)", "volume ms", Spread::kP90},
                {"fresh process: first start, call to ear", "fresh ear ms", Spread::kP90},
                {"fresh process: first start, call to return", "fresh start ms", Spread::kP90},
                {"fresh process: start-up (m_Init; SDL_Init + Mix_OpenAudio)", "init ms", Spread::kP90}});
    PrintTable(out, results, server, "calls (ms, median / p99; polls in ns per call)",
               {{"stop of a channel whose sound ended", "ended stop ms", Spread::kP99},
                {"stop 30 ms into a sound", "stop call ms", Spread::kP99},
                {"the same while another thread polls every channel", "stop_polled call ms", Spread::kP99},
                {"poll of one playing channel (ns)", "poll one ns"},
                {"poll of all, eight playing (ns)", "poll all ns"}});
    PrintTable(out, results, server, "eight tones under one busy loop per core (per run)",
               {{"runs of 2 ms or more with a tone below -40 dBFS", "gaps"},
                {"their length, ms", "gap total ms"},
                {"the longest, ms", "longest gap ms"},
                {"seconds examined", "gap window s"}});
    out << "\nServer streams, as `pactl list sink-inputs` gave them:\n\n";
    // The topics are built from NameOf here, while Printer::Streams in targets.cpp spells the
    // contestants out; both must give the same keys. A topic without a note leaves the line's end
    // empty.
    for (Who who : {Who::kOurs, Who::kPeer}) {
        out << "- " << NameOf(who) << ", one sound playing: " << results.NoteOf(server, std::string("streams ") + NameOf(who))
            << "\n- " << NameOf(who) << ", eight WAVs: " << results.NoteOf(server, std::string("streams eight wav ") + NameOf(who))
            << "\n";
    }
}

#include "report.h"

#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

std::string FormatFigure(double value) {
    char text[32];
    const double size = value < 0 ? -value : value;
    const char *format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : size >= 0.01 ? "%.3f" : "%.2g";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

namespace {

std::map<std::tuple<std::string, std::string, std::string>, Cell> g_found;
std::map<std::string, std::vector<std::string>> g_rows;  // per key, in the order measured

std::string Format(const std::optional<Cell> &cell) {
    if (!cell) return "-";
    std::string text = FormatFigure(cell->value);
    if (cell->p99) text += " / " + FormatFigure(*cell->p99);
    return text;
}

std::string Ratio(const std::optional<Cell> &ours, const std::optional<Cell> &peer) {
    if (!ours || !peer || peer->value <= 0) return "-";
    std::string text = FormatFigure(ours->value / peer->value);
    if (ours->p99 && peer->p99 && *peer->p99 > 0) text += " / " + FormatFigure(*ours->p99 / *peer->p99);
    return text;
}

}  // namespace

Table::Table(std::string title, std::vector<std::string> contestants, std::string key)
    : title_(std::move(title)), contestants_(std::move(contestants)), key_(std::move(key)) {}

void Table::Row(const std::string &label, std::vector<std::optional<Cell>> cells) {
    cells.resize(contestants_.size());
    if (!key_.empty()) {
        g_rows[key_].push_back(label);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i]) g_found[{key_, label, contestants_[i]}] = *cells[i];
    }
    rows_.emplace_back(label, std::move(cells));
}

void Table::Print(std::ostream &out) const {
    int ours = -1;
    for (std::size_t i = 0; i < contestants_.size(); ++i)
        if (contestants_[i] == "ours") ours = static_cast<int>(i);

    out << "\n### " << title_ << "\n\n|   |";
    for (std::size_t i = 0; i < contestants_.size(); ++i) {
        out << ' ' << contestants_[i] << " |";
        if (ours >= 0 && static_cast<int>(i) != ours) out << " ours/" << contestants_[i] << " |";
    }
    out << "\n|---|";
    for (std::size_t i = 0; i < contestants_.size(); ++i)
        out << ((ours >= 0 && static_cast<int>(i) != ours) ? "--:|--:|" : "--:|");
    out << '\n';
    for (const auto &[label, cells] : rows_) {
        out << "| " << label << " |";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            out << ' ' << Format(cells[i]) << " |";
            if (ours >= 0 && static_cast<int>(i) != ours) out << ' ' << Ratio(cells[ours], cells[i]) << " |";
        }
        out << '\n';
    }
    out.flush();
}

std::optional<Cell> Found(const std::string &key, const std::string &row, const std::string &contestant) {
    auto it = g_found.find({key, row, contestant});
    if (it == g_found.end()) return std::nullopt;
    return it->second;
}

const std::vector<std::string> &FoundRows(const std::string &key) { return g_rows[key]; }

namespace {

struct Targets {
    std::ostream &out;
    int missed = 0;

    // One line; `limit` is the highest ratio (or figure, without a peer) that passes.
    void Check(const std::string &target, const std::string &row, std::optional<double> ours,
               std::optional<double> peer, double limit, bool strictlyBelow = false) {
        out << "| " << target << " | " << row << " | ";
        if (!ours || (peer && *peer <= 0)) {
            out << "- | - | - | not measured |\n";
            return;
        }
        const double figure = peer ? *ours / *peer : *ours;
        const bool met = strictlyBelow ? figure < limit : figure <= limit;
        if (!met) ++missed;
        out << FormatFigure(*ours) << " | " << (peer ? FormatFigure(*peer) : "-") << " | " << FormatFigure(figure)
            << " | " << (met ? "PASS" : "MISS") << " |\n";
    }
};

std::optional<double> Value(const std::optional<Cell> &cell) {
    if (!cell) return std::nullopt;
    return cell->value;
}

std::optional<double> P99(const std::optional<Cell> &cell) {
    if (!cell || !cell->p99) return std::nullopt;
    return cell->p99;
}

}  // namespace

int PrintTargets(std::ostream &out) {
    out << "\n### Targets\n\n"
        << "| target | row | ours | peer | ratio (or figure) | |\n|---|---|--:|--:|--:|---|\n";
    Targets t{out};
    for (const auto &row : FoundRows("start-silent"))
        t.Check("warm start <= 1.25 x the GStreamer floor (silent)", row, Value(Found("start-silent", row, "ours")),
                Value(Found("start-silent", row, "floor")), 1.25);
    for (const auto &row : FoundRows("start-silent"))
        if (row.find(" 10 s") != std::string::npos)
            t.Check("warm start below SDL_mixer chunk load + play", row, Value(Found("start-silent", row, "ours")),
                    Value(Found("start-silent", row, "SDL_mixer chunk")), 1.0, true);
    for (const auto &row : FoundRows("fresh"))
        t.Check("m_Init + first start <= gst_init + first bare start (server)", row,
                Value(Found("fresh", row, "ours")), Value(Found("fresh", row, "bare rebuilt")), 1.0);
    for (const auto &row : FoundRows("cpu"))
        t.Check("CPU of the host, eight playing <= 3 x SDL_mixer's", row, Value(Found("cpu", row, "ours")),
                Value(Found("cpu", row, "SDL_mixer chunk")), 3.0);
    for (const auto &row : FoundRows("resident"))
        if (row != "before start-up")
            t.Check("RSS after m_Init <= 16 MiB", row, Value(Found("resident", row, "ours")), std::nullopt, 16.0);
    for (const auto &row : FoundRows("memory"))
        t.Check("RSS per playing channel <= 1 MiB", row, Value(Found("memory", row, "ours")), std::nullopt, 1.0);
    for (const auto &row : FoundRows("poll"))
        t.Check("poll <= 1.2 x the real sink's position query", row, Value(Found("poll", row, "ours")),
                Value(Found("poll", row, "floor")), 1.2);
    for (const char *key : {"stop-silent", "stop-server"})
        for (const auto &row : FoundRows(key))
            t.Check(std::string("m_Stop p99 with a poller <= 2 x without (") + (key + 5) + ")", row,
                    P99(Found(key, row, "with a poller")), P99(Found(key, row, "alone")), 2.0);
    for (const char *format : {"wav", "ogg", "mp3"}) {
        const std::string shortest = std::string(format) + " 1 s", longest = std::string(format) + " 10 min";
        t.Check("start of a 10 min file <= 1.25 x a 1 s file's", format, Value(Found("length", longest, "ours")),
                Value(Found("length", shortest, "ours")), 1.25);
    }
    out.flush();
    return t.missed;
}

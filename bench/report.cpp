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

std::map<std::tuple<std::string, std::string, std::string>, double> g_found;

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
    if (!key_.empty())
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i]) g_found[{key_, label, contestants_[i]}] = cells[i]->value;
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

std::optional<double> Found(const std::string &key, const std::string &row, const std::string &contestant) {
    auto it = g_found.find({key, row, contestant});
    if (it == g_found.end()) return std::nullopt;
    return it->second;
}

namespace {

// One line of the targets table; `limit` is the highest ratio (or figure) that meets it.
void Check(std::ostream &out, const std::string &target, const std::string &row, std::optional<double> ours,
           std::optional<double> peer, double limit, bool strictlyBelow) {
    out << "| " << target << " | " << row << " | ";
    if (!ours || (peer && *peer <= 0)) {
        out << "- | - | - | not measured |\n";
        return;
    }
    const double figure = peer ? *ours / *peer : *ours;
    const bool met = strictlyBelow ? figure < limit : figure <= limit;
    out << FormatFigure(*ours) << " | " << (peer ? FormatFigure(*peer) : "-") << " | " << FormatFigure(figure)
        << " | " << (met ? "met" : "missed") << " |\n";
}

}  // namespace

void PrintTargets(const std::vector<std::string> &longRows, const std::vector<std::string> &allRows,
                  std::ostream &out) {
    out << "\n### Targets\n\n"
        << "| target | file | ours | peer | ours/peer | |\n|---|---|--:|--:|--:|---|\n";
    for (const auto &row : allRows)
        Check(out, "start <= 1.1 x bare pipeline (median)", row, Found("start", row, "ours"),
              Found("start", row, "bare pipeline"), 1.1, false);
    for (const auto &row : longRows)
        Check(out, "start below SDL_mixer chunk load-and-play (median)", row, Found("start", row, "ours"),
              Found("start", row, "SDL_mixer chunk"), 1.0, true);
    for (const auto &row : longRows)
        Check(out, "m_GetState(c) <= 1.5 x raw state and position query", row, Found("poll", row, "ours"),
              Found("poll", row, "bare pipeline"), 1.5, false);
    for (const auto &row : longRows)
        Check(out, "CPU with eight playing <= 1.2 x eight bare pipelines", row, Found("cpu", row, "ours"),
              Found("cpu", row, "bare pipeline"), 1.2, false);
    for (const auto &row : longRows)
        Check(out, "memory per playing channel below 1.5 MiB", row, Found("memory", row, "ours"), std::nullopt, 1.5,
              true);
    out.flush();
}

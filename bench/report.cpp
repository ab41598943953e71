#include "report.h"

#include <cstdio>
#include <utility>

std::string FormatFigure(double value) {
    char text[32];
    const double size = value < 0 ? -value : value;
    const char *format = size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : size >= 0.01 ? "%.3f" : "%.2g";
    std::snprintf(text, sizeof text, format, value);
    return text;
}

namespace {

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

Table::Table(std::string title, std::vector<std::string> contestants)
    : title_(std::move(title)), contestants_(std::move(contestants)) {}

void Table::Row(const std::string &label, std::vector<std::optional<Cell>> cells) {
    cells.resize(contestants_.size());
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

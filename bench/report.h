// Prints figures as Markdown tables: one row per file or case, one column per
// contestant, and beside every peer the ratio ours/peer.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A figure, or a median with its 99th percentile.
struct Cell {
    double value = 0;
    std::optional<double> p99;
};

class Table {
public:
    // `contestants` in column order; a column named "ours" gets the ratios.
    // With a `key`, every figure is also kept for the targets (Found).
    Table(std::string title, std::vector<std::string> contestants, std::string key = {});

    // One cell per contestant, empty where it was not measured.
    void Row(const std::string &label, std::vector<std::optional<Cell>> cells);
    void Print(std::ostream &out) const;

private:
    std::string title_;
    std::vector<std::string> contestants_;
    std::string key_;
    std::vector<std::pair<std::string, std::vector<std::optional<Cell>>>> rows_;
};

std::string FormatFigure(double value);

// A figure kept by a table with `key`, and the rows of that table in order.
std::optional<Cell> Found(const std::string &key, const std::string &row, const std::string &contestant);
const std::vector<std::string> &FoundRows(const std::string &key);

// Checks the speed and memory targets against the figures kept in this run,
// a line each with PASS or MISS; returns how many were missed.
int PrintTargets(std::ostream &out);

// The report: Markdown tables of one server's figures, ours beside the
// peers with the ratios, and the targets, PASS or MISS.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "measures.h"
#include "results.h"

std::string FormatFigure(double value);
void PrintServerTables(std::ostream &out, const Results &results, const std::string &server, const Counts &counts);
// Every target for every server measured; returns how many were missed.
int PrintTargets(std::ostream &out, const Results &results, const std::vector<std::string> &servers);

// Every figure of a run, kept by server, measure and contestant, for the
// tables and the targets; and what the run saw that explains a figure.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host.h"

class Results {
public:
    void Add(const std::string &server, const std::string &measure, Who who, double value);
    const std::vector<double> &Values(const std::string &server, const std::string &measure, Who who) const;
    std::optional<double> Median(const std::string &server, const std::string &measure, Who who) const;

    // A line of what was seen, e.g. the streams a contestant held; the
    // first one kept for each topic.
    void Note(const std::string &server, const std::string &topic, const std::string &text);
    std::string NoteOf(const std::string &server, const std::string &topic) const;

    // Measures that could not be made, and why.
    void Fail(const std::string &server, const std::string &measure, const std::string &why);
    const std::vector<std::string> &failures() const { return failures_; }

private:
    std::map<std::tuple<std::string, std::string, Who>, std::vector<double>> values_;
    std::map<std::pair<std::string, std::string>, std::string> notes_;
    std::vector<std::string> failures_;
};

// The server streams a process holds, from `pactl list sink-inputs`.
struct Streams {
    int count = 0;
    double bufferMs = 0, sinkMs = 0;  // the largest of each over its streams
};
Streams StreamsOf(int pid);
std::string Describe(const Streams &streams);

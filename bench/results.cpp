/*
 * Stores the measured values and remarks of a run, and reads from the sound server which streams a
 * process holds. Values pile up in one series per server, measure and contestant, in the order
 * they were added, and are reduced to a median only when asked for. Remarks and failures are kept
 * apart from the values, so a failed measure simply has no series. StreamsOf and Describe touch no
 * stored state: one parses the listing, the other makes a sentence of it.
 */
#include "results.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "child_process.h"
#include "figures.h"

void Results::Add(const std::string &server, const std::string &measure, Who who, double value) {
    values_[{server, measure, who}].push_back(value);
}

// An unknown key gives a shared empty vector, so the returned reference is valid either way and a
// lookup never creates a series. A reference to a stored series sees the values added to it later.
const std::vector<double> &Results::Values(const std::string &server, const std::string &measure, Who who) const {
    static const std::vector<double> kNone;
    auto it = values_.find({server, measure, who});
    return it == values_.end() ? kNone : it->second;
}

std::optional<double> Results::Median(const std::string &server, const std::string &measure, Who who) const {
    // The leading colons are needed: inside the class the plain name would find this member and
    // not the function over a vector.
    return ::Median(Values(server, measure, who));
}

void Results::Note(const std::string &server, const std::string &topic, const std::string &text) {
    // The first run's: later runs of the same measure repeat it.
    notes_.emplace(std::make_pair(server, topic), text);
}

std::string Results::NoteOf(const std::string &server, const std::string &topic) const {
    auto it = notes_.find({server, topic});
    return it == notes_.end() ? std::string() : it->second;
}

// Printed at once as well as kept, so a long run shows the failure when it happens. Repeated
// failures are each kept.
void Results::Fail(const std::string &server, const std::string &measure, const std::string &why) {
    failures_.push_back(server + ", " + measure + ": " + why);
    std::fprintf(stderr, "%s, %s: %s\n", server.c_str(), measure.c_str(), why.c_str());
}

// Sink inputs come as blocks headed "Sink Input #N"; the pid is a property.
Streams StreamsOf(int pid) {
    std::string text;
    Streams streams;
    // A pactl that fails or exceeds three seconds gives the same result as a process without
    // streams: a count of zero.
    if (!childproc::Run({"pactl", "list", "sink-inputs"}, std::chrono::milliseconds(3000), &text)) return streams;
    std::istringstream lines(text);
    double buffer = 0, sink = 0;
    bool ours = false;
    // Ends one block: only a block that named the wanted pid is counted, and the readings are
    // cleared so that none carries over into the next. The two maxima are independent: blocks of
    // 40 + 10 ms and 20 + 30 ms give 40 and 30.
    auto close = [&] {
        if (ours) {
            ++streams.count;
            streams.bufferMs = std::max(streams.bufferMs, buffer);
            streams.sinkMs = std::max(streams.sinkMs, sink);
        }
        buffer = sink = 0;
        ours = false;
    };
    // The closing quote is part of the pattern, so pid 12 does not match 123.
    const std::string wanted = "application.process.id = \"" + std::to_string(pid) + "\"";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Sink Input #", 0) == 0) close();
        if (line.find(wanted) != std::string::npos) ours = true;
        auto usec = [&](const char *label, double &into) {
            const auto at = line.find(label);
            // The number is in microseconds and stod stops at the unit after it: 23000 usec
            // becomes 23.0 ms.
            if (at != std::string::npos) into = std::stod(line.substr(at + std::char_traits<char>::length(label))) / 1e3;
        };
        usec("Buffer Latency: ", buffer);
        usec("Sink Latency: ", sink);
    }
    // No header follows the last block, so it has to be closed here or its stream would be lost.
    close();
    return streams;
}

std::string Describe(const Streams &streams) {
    char text[160];
    // Streams with both latencies at zero are described as unreported, since the zeros would
    // otherwise read as a measured delay.
    if (streams.count > 0 && streams.bufferMs == 0 && streams.sinkMs == 0) {
        std::snprintf(text, sizeof text, "%d server stream%s (the server reports no latency)", streams.count,
                      streams.count == 1 ? "" : "s");
        return text;
    }
    std::snprintf(text, sizeof text, "%d server stream%s, holding up to %.1f ms + %.1f ms at the sink", streams.count,
                  streams.count == 1 ? "" : "s", streams.bufferMs, streams.sinkMs);
    return text;
}

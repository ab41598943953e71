// The measures of one server. Each runs the contestants in processes of
// their own, turn by turn, and keeps its figures in Results under the
// server's name.
#pragma once

#include <memory>
#include <string>

#include "host.h"
#include "results.h"
#include "sound_files.h"
#include "sound_server.h"

struct Counts {
    int cpuRuns = 3;          // per format and contestant, each a fresh process
    double cpuWindow = 19;    // seconds of eight playing measured, within the chord's 21.7
    double idleWindow = 10;   // seconds of nothing playing after them
    int trials = 40;          // warm starts of each file, then a volume change and a stop
    int fresh = 20;           // fresh processes per contestant
    int endedStops = 20;      // stops of a channel whose sound ended
    int polledStops = 50;     // stops alone, and as many with a polling thread
    int gapRuns = 5;          // per contestant
    double gapWindow = 10;    // seconds of eight tones under load
    int allStops = 40;        // stops of eight long sounds, each with a polling thread
    static Counts Quick() { return {1, 5, 3, 12, 5, 5, 20, 1, 3, 10}; }
};

struct Setup {
    soundserver::Server &server;
    std::string name;  // the server's, as the tables show it
    Programs programs;
    const SoundFiles &files;
    Counts counts;
    const char *self;  // this program, for the busy loops
};

// Start-up and first start in fresh processes; call to ear on the monitor.
void MeasureFresh(const Setup &setup, Results &results);
// Warm starts, volume changes and stops heard on the monitor, with the
// calibration; stops of ended channels, polls, stops with a poller.
void MeasureLatency(const Setup &setup, Results &results);
// Eight tones under one busy loop per core: where a tone drops out.
void MeasureGaps(const Setup &setup, Results &results);
// CPU time and memory with eight playing, per format; then idle.
void MeasureEight(const Setup &setup, Results &results);
// What a start costs the calling thread: warm starts, eight back to back,
// a new file's first start in a fresh process.
void MeasureStarts(const Setup &setup, Results &results);
// Ours through ALSA routed to the server by its plugin, against ours
// through the server: call to ear, taking turns.
void MeasureAlsa(const Setup &setup, Results &results);
// Stops of every channel while eight long sounds play (ours streams
// them), a thread polling every channel meanwhile.
void MeasureStops(const Setup &setup, Results &results);
// Ours with ALSA's default device routed to the setup's server by the
// server's own plugin, and libpulse pointed nowhere; throws when it cannot start.
std::unique_ptr<Host> StartAlsaHost(const Setup &setup);
// A sound started again each time it ends, polled every millisecond: the
// silence heard between its plays.
void MeasureRestarts(const Setup &setup, Results &results);
// Memory per extra playing channel, of a stored sound and a streaming one;
// ours through a soak of more files than its store holds.
void MeasureMemory(const Setup &setup, Results &results);

// The contestants in turn `round`: each leads a round in three, and the
// order turns the other way every three, so that none always follows another.
inline std::vector<Who> Turn(int round) {
    const Who o = Who::kOurs, s = Who::kSdl, a = Who::kOpenAl;
    static const std::vector<Who> kOrders[] = {{o, s, a}, {s, a, o}, {a, o, s}, {o, a, s}, {a, s, o}, {s, o, a}};
    return kOrders[round % 6];
}

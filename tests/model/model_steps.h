// Random sequences of calls and of changes to the graphs between calls, as
// plain data: a sequence replays the same way every time, and a step can be
// left out to see whether a failure still shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_media.h"

namespace model {

enum class StepKind {
    // The six calls.
    Init,
    Play,
    GetState,
    Volume,
    Stop,
    Dispose,
    // Changes to the graph on `channel`, if any, between calls.
    SetState,
    SetPositions,
    SetVolumeResult,
    SetStopPolls,
};

struct Step {
    StepKind kind = StepKind::Init;
    int32_t channel = 0;  // argument of the call, or whose graph is changed
    int32_t step = 0;     // volume step of Play and Volume
    int path = 0;         // Play: index into the paths, -1 for none
    testgraph::Script script;  // Play: how the graph it creates behaves
    int64_t a = 0, b = 0;      // what a change sets
};

bool IsCall(StepKind kind);
const wchar_t *PathOf(int index);

// A sequence with about `calls` calls, the same for the same `seed`.
std::vector<Step> RandomSequence(uint64_t seed, int calls);

std::string Describe(const Step &step);

}  // namespace model

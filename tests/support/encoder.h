// A GStreamer launch line run to its end: how tests and the benchmark
// encode sound files in formats other than WAV.
#pragma once

#include <chrono>
#include <string>

namespace testfiles {

// Runs a launch line, e.g. one ending in a filesink, until its stream ends.
// False, saying why, when it cannot be built, fails, or is not done within `limit`.
bool RunToEnd(const std::string &line, std::chrono::seconds limit, std::string *why = nullptr);

}  // namespace testfiles

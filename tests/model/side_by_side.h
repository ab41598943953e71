// Runs a sequence through the player over the test graph and through the
// model at once, from the state of a freshly loaded library, comparing after
// every step; and shortens a failing sequence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model_steps.h"

namespace model {

struct Mismatch {
    size_t step;  // index of the step after which it showed; the sequence's size for the closing m_Dispose
    std::string what;
};

// Every sequence ends as a host does, with m_Dispose, after which every
// reference handed out must have been released exactly once.
std::optional<Mismatch> RunSideBySide(const std::vector<Step> &steps);

// The shortest sequence found that still fails, by cutting after the failing
// step and leaving out steps while a failure still shows.
std::vector<Step> Shrink(std::vector<Step> steps, const Mismatch &first);

// Calls in a sequence, the closing m_Dispose included.
size_t CallCount(const std::vector<Step> &steps);

}  // namespace model

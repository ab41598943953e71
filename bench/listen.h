// What a recording of the monitor shows after a call: when sound began,
// when it fell silent, when its level changed, where a tone dropped out.
#pragma once

#include <optional>
#include <vector>

#include "monitor.h"

// Below this a sample counts as silence: -40 dBFS.
constexpr float kSilence = 0.01f;

// When the first sample louder than kSilence after `from` was played.
std::optional<double> SoundFrom(const Heard &heard, double from, double until);
// The amplitude of a tone of `hz` over the 2 ms from `time`.
double ToneAt(const Heard &heard, double time, double hz);
// When sound last louder than kSilence ended, between `from` and `until`.
std::optional<double> SilentFrom(const Heard &heard, double from, double until);
// When the level of a tone of `hz` (its peak over one period) first fell
// below `ratio` of what it was just before `from`.
std::optional<double> LevelFell(const Heard &heard, double from, double until, double hz, double ratio);

// Runs of 2 ms or more, between `from` and `until`, in which the tone of
// each of `hz` stayed below kSilence (a 2 ms window's DFT bin, every
// 0.25 ms): their lengths in ms, per tone.
std::vector<std::vector<double>> ToneGaps(const Heard &heard, double from, double until, const std::vector<double> &hz);

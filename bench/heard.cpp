/*
 * Holds a recording as mono samples plus a list of blocks, each pairing the index of its first
 * sample with a time, and converts between sample index and time in both directions. A recorder
 * feeds it through Add while the bench takes copies through Take and TakeUntil, all under one
 * lock. With exact stamps a block's own time is used; otherwise the time comes from an offset
 * agreed on by the neighbouring blocks.
 */
#include <algorithm>
#include <stdexcept>

#include "figures.h"
#include "monitor.h"

namespace {

// Where a recorder stamps blocks as they arrive, the stamp is late by its
// own scheduling; the play time is the earliest that the blocks around
// agree on. The 10th percentile, not the least: a block read in two pieces
// makes the second piece look early.
double ArrivalOffset(const Heard &heard, std::size_t block) {
    constexpr std::size_t kAround = 200;
    const std::size_t from = block > kAround ? block - kAround : 0;
    const std::size_t to = std::min(heard.blocks.size(), block + kAround + 1);
    std::vector<double> offsets;
    // Each offset is the time sample 0 would have had if this block's stamp were right. A block
    // that begins one second of samples in and is stamped 101.003 gives 100.003.
    for (std::size_t b = from; b < to; ++b)
        offsets.push_back(heard.blocks[b].second - static_cast<double>(heard.blocks[b].first) / Heard::kRate);
    return *Percentile(offsets, 0.1);
}

// Finds the last block that starts at or before the index. With blocks starting at 0, 512 and
// 1024, index 600 gives block 1; an index before the first block gives 0.
std::size_t BlockOf(const Heard &heard, long index) {
    auto after = std::upper_bound(heard.blocks.begin(), heard.blocks.end(), index,
                                  [](long i, const auto &block) { return i < block.first; });
    return after == heard.blocks.begin() ? 0 : static_cast<std::size_t>(after - heard.blocks.begin() - 1);
}

}  // namespace

double Heard::TimeOf(long index) const {
    if (blocks.empty()) throw std::runtime_error("nothing was recorded");
    const std::size_t b = BlockOf(*this, index);
    if (exact) return blocks[b].second + static_cast<double>(index - blocks[b].first) / kRate;
    return ArrivalOffset(*this, b) + static_cast<double>(index) / kRate;
}

long Heard::IndexAt(double time) const {
    if (blocks.empty()) return 0;
    // The binary search relies on block times that never go backwards.
    auto after = std::upper_bound(blocks.begin(), blocks.end(), time,
                                  [](double t, const auto &block) { return t < block.second; });
    const std::size_t b = after == blocks.begin() ? 0 : static_cast<std::size_t>(after - blocks.begin() - 1);
    const double base = exact ? blocks[b].second : ArrivalOffset(*this, b) + static_cast<double>(blocks[b].first) / kRate;
    const long index = blocks[b].first + static_cast<long>((time - base) * kRate);
    // A time before the recording gives 0 and one after it gives the sample count, which is one
    // past the last sample and fits as the end of a range.
    return std::clamp<long>(index, 0, static_cast<long>(samples.size()));
}

Heard Monitor::Take() const {
    std::lock_guard hold(lock_);
    return heard_;
}

// Waits until the recording reaches the given time, but gives up after 5 s and returns what there
// is, so the result can end earlier than asked.
Heard Monitor::TakeUntil(double time) const {
    const double deadline = Now() + 5;
    for (;;) {
        {
            std::lock_guard hold(lock_);
            const auto &blocks = heard_.blocks;
            if (!blocks.empty()) {
                // The last block's stamp plus the length of the samples from its start to the end.
                const double end = blocks.back().second +
                                   static_cast<double>(static_cast<long>(heard_.samples.size()) - blocks.back().first) /
                                       Heard::kRate;
                if (end >= time || Now() > deadline) return heard_;
            }
        }
        // Take locks for itself, so it is called after the scope above has let go of the lock.
        if (Now() > deadline) return Take();
        Sleep(0.01);
    }
}

void Monitor::Add(const float *frames, std::size_t count, double time) {
    if (count == 0) return;
    std::lock_guard hold(lock_);
    // The sample count before appending is the index of this block's first sample, so this must
    // come before the loop.
    heard_.blocks.emplace_back(static_cast<long>(heard_.samples.size()), time);
    for (std::size_t f = 0; f < count; ++f) heard_.samples.push_back((frames[2 * f] + frames[2 * f + 1]) / 2);
}

std::unique_ptr<Monitor> Monitor::Start(soundserver::Server::Kind kind) {
    return kind == soundserver::Server::Kind::kPipeWire ? StartPipeWireMonitor() : StartParecMonitor();
}

// The player against the model over random sequences from fixed seeds.
// CHANPLAY_MODEL_CALLS sets the calls per seed (a longer run), and
// CHANPLAY_MODEL_SEED moves the seeds (a run no one has made before).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "side_by_side.h"

namespace model {
namespace {

constexpr uint64_t kCallsPerSeed = 250000;

uint64_t FromEnvironment(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string Listing(const std::vector<Step> &steps, const Mismatch &m) {
    std::ostringstream out;
    for (size_t i = 0; i < steps.size(); ++i) out << "  " << i + 1 << ". " << Describe(steps[i]) << "\n";
    out << "  " << steps.size() + 1 << ". m_Dispose()   (closing)\n";
    out << "shows after step " << m.step + 1 << ": " << m.what;
    return out.str();
}

class ModelCheck : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ModelCheck, PlayerAgreesWithTheModel) {
    const uint64_t seed = FromEnvironment("CHANPLAY_MODEL_SEED", 0) + GetParam();
    const uint64_t calls = FromEnvironment("CHANPLAY_MODEL_CALLS", kCallsPerSeed);
    uint64_t checked = 0, sequence = 0;
    for (; checked < calls; ++sequence) {
        const uint64_t sequenceSeed = Mix(seed * 1000003u + sequence);
        // Mostly short runs from a fresh library, some long enough to fill and reclaim channels.
        const int length = sequenceSeed % 5 < 3 ? 1 + static_cast<int>(sequenceSeed % 40)
                                                : 40 + static_cast<int>(sequenceSeed % 360);
        std::vector<Step> steps = RandomSequence(sequenceSeed, length);
        if (auto m = RunSideBySide(steps)) {
            std::vector<Step> shortest = Shrink(steps, *m);
            auto again = RunSideBySide(shortest);
            FAIL() << "seed " << seed << ", sequence " << sequence << " (" << steps.size()
                   << " steps) disagrees with the model: " << m->what << "\nshortest sequence found, "
                   << shortest.size() << " steps:\n"
                   << Listing(shortest, again ? *again : *m);
        }
        checked += CallCount(steps);
    }
    std::printf("seed %llu: %llu calls in %llu sequences agreed with the model\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(checked),
                static_cast<unsigned long long>(sequence));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelCheck, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace model

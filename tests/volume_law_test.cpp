/*
 * Checks VolumeLevel against a fixed table, at the extremes of its argument, by the distance
 * between doubled steps, and against the table in the public header's comment, which is parsed
 * from the header's text at run time. Levels are hundredths of a decibel, so -10000 means -100 dB.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chanplay.h"
#include "volume_law.h"

namespace {

// Worked independently from 5000 * log10(step / 16) in single-precision
// ratio, truncated toward zero.
const int32_t kAudibleLevels[17] = {
    0,     -6020, -4515, -3634, -3010, -2525, -2129, -1795, -1505,
    -1249, -1020, -813,  -624,  -450,  -289,  -140,  0,
};

// Step 8, for example, gives 5000 * log10(0.5) = -1505.15, cut to -1505. Entry 0 of the table is
// never read, since step 0 takes the silent branch.
TEST(VolumeLaw, EveryStepFromMinusFiveTo120) {
    for (int32_t step = -5; step <= 120; ++step) {
        int32_t expected;
        // Step 100 is silent although its neighbours 99 and 101 play at full level.
        if (step <= 0 || step == 100)
            expected = -10000;
        else if (step <= 16)
            expected = kAudibleLevels[step];
        else
            expected = 0;
        EXPECT_EQ(VolumeLevel(step), expected) << "step " << step;
    }
}

TEST(VolumeLaw, ExtremeSteps) {
    EXPECT_EQ(VolumeLevel(INT32_MIN), -10000);
    EXPECT_EQ(VolumeLevel(INT32_MAX), 0);
    EXPECT_EQ(VolumeLevel(16777217), 0);  // not exact in single precision
}

TEST(VolumeLaw, EveryHalvingIsFifteenDecibels) {
    // The exact distance is 5000 * log10(2) = 1505.15; truncating both levels can move the
    // difference to 1506, hence the tolerance of 1.
    for (int32_t step : {2, 4, 8, 16}) EXPECT_NEAR(VolumeLevel(step) - VolumeLevel(step / 2), 1505, 1) << step;
}

// The header's rows "step ..." and "level ..." (words after the comment's
// star, every one a number), in the order they come.
void ReadHeaderTable(std::vector<int32_t> &steps, std::vector<int32_t> &levels) {
    std::ifstream header(CHANPLAY_HEADER);
    // ASSERT_TRUE leaves only this function, so the caller goes on with empty vectors and fails at
    // its own comparison.
    ASSERT_TRUE(header) << "cannot read " << CHANPLAY_HEADER;
    for (std::string line; std::getline(header, line);) {
        std::istringstream words(line);
        std::string star, name;
        words >> star >> name;
        if (star != "*" || (name != "step" && name != "level")) continue;
        std::vector<int32_t> row;
        std::string word;
        bool numbers = true;
        while (numbers && words >> word) {
            std::size_t used = 0;
            try {
                row.push_back(std::stoi(word, &used));
            } catch (const std::exception &) {
                used = 0;
            }
            // The whole word must be consumed: "12dB" parses as 12 with used at 2 of 4, which
            // rejects the entire row, so prose starting with "step" is skipped.
            numbers = used == word.size();
        }
        if (!numbers || row.empty()) continue;
        std::vector<int32_t> &into = name == "step" ? steps : levels;
        // Rows are appended, so the header may split its table over several pairs of lines.
        into.insert(into.end(), row.begin(), row.end());
    }
}

// What a binding writer reads is what the library does.
TEST(VolumeLaw, TheHeadersTableIsTheLaw) {
    std::vector<int32_t> steps, levels;
    ReadHeaderTable(steps, levels);
    std::vector<int32_t> audible;
    for (int32_t step = 1; step <= CHANPLAY_STEP_FULL; ++step) audible.push_back(step);
    ASSERT_EQ(steps, audible) << "the header's table lists every audible step once, in order";
    // Equal sizes are required before the loop indexes levels by the positions of steps.
    ASSERT_EQ(levels.size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(levels[k], VolumeLevel(steps[k])) << "the header's level of step " << steps[k];
}

}  // namespace

/*
 * Holds VolumeLevel, which works in hundredths of a decibel, to a separately computed table, then
 * to the extremes of int32_t, and last to even spacing between doubled steps.
 */
#include <gtest/gtest.h>

#include "volume_law.h"

namespace {

// Worked independently from 5000 * log10(step / 16) in single-precision
// ratio, truncated toward zero.
const int32_t kAudibleLevels[17] = {
    0,     -6020, -4515, -3634, -3010, -2525, -2129, -1795, -1505,
    -1249, -1020, -813,  -624,  -450,  -289,  -140,  0,
};

TEST(VolumeLaw, EveryStepFromMinusFiveTo120) {
    for (int32_t step = -5; step <= 120; ++step) {
        int32_t expected;
        // Tested before the table is read: entry 0 holds 0, yet step 0 must be silent, as must
        // step 100, though it lies above 16.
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
    for (int32_t step : {2, 4, 8, 16}) EXPECT_NEAR(VolumeLevel(step) - VolumeLevel(step / 2), 1505, 1) << step;
}

}  // namespace

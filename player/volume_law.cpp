/*
 * Turns a step, clamped to the range 0 to g_maxVolume, into an attenuation on a logarithmic curve.
 */
#include "volume_law.h"

#include <cmath>

#include "channel_table.h"
#include "chanplay.h"

namespace {
constexpr int32_t kSilentStep = CHANPLAY_STEP_SILENT;
constexpr int32_t kSilentLevel = kSilentVolume;
}  // namespace

// Worked in exactly these precisions: single-precision ratio, widened,
// double-precision logarithm, truncated toward zero.
int32_t VolumeLevel(int32_t step) {
    if (step == kSilentStep) return kSilentLevel;
    if (step < 0)
        step = 0;
    else if (static_cast<float>(step) > g_maxVolume)
        step = static_cast<int32_t>(g_maxVolume);
    // Catches negative steps raised to 0 as well; log10(0) is minus infinity, which no int32_t can
    // hold.
    if (step == 0) return kSilentLevel;
    const float ratio = static_cast<float>(step) * (10.0f / g_maxVolume);
    // With g_maxVolume at 16, step 8 gives ratio 5 and -1505.15, so -1505; step 16 gives ratio 10
    // and 0.
    const double level = -5000.0 + 5000.0 * std::log10(static_cast<double>(ratio));
    return static_cast<int32_t>(level);
}

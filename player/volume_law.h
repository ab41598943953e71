// Volume steps (16 full) to the platform's attenuation in hundredths of a dB.
#pragma once

#include <cstdint>

int32_t VolumeLevel(int32_t step);

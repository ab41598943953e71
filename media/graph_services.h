// The media graph services the player calls, for the platform being built:
// the platform's own COM and filter graph manager on Windows, our own
// COM-shaped layer elsewhere.
#pragma once

#if defined(_WIN32)
#include "win/win_graph_services.h"
#else
#include "com/com_graph_services.h"
#endif

// IBasicAudio::put_Volume's silent level, in hundredths of a decibel (0 is full).
inline constexpr LONG kSilentVolume = -10000;

// The steps the exported operations share. Callers hold g_tableLock.
#pragma once

#include <cstdint>

#include "channel_table.h"

// The playing test for one channel (1 or 0), as m_GetState answers it.
int32_t PlayingTest(int32_t channel);

// The playing test as the start-up wait asks it: also 1 when the graph was
// seen running at position 0 and has since played to its end, so that a
// sound shorter than the time between two tests is not lost.
int32_t StartupTest(int32_t channel, bool &seenAtStart);

// Stop, wait until the playing test says 0, then free the channel, its
// references going to `taken`.
void StopChannel(int32_t channel, TakenRefs &taken);

// m_Stop's work once it may act: 0, or -1 for a channel out of range.
int32_t StopChannels(int32_t channel, TakenRefs &taken);

// m_Volume's work: -1 when nothing was set, else put_Volume's result.
int32_t SetChannelVolume(int32_t channel, int32_t step);

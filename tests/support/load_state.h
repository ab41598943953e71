// The player's state as the library has it just after loading, so that each
// test starts where a host's first call would.
#pragma once

#include "channel_table.h"

inline void ResetToLoadState() {
    g_channels = ChannelTable{};
    g_playCursor = 7;
    g_playBusy.store(0);
}

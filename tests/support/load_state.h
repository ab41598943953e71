// The player's state as the library has it just after loading, so that each
// test starts where a host's first call would.
#pragma once

#include <mutex>

#include "channel_table.h"

// A copy of the table, taken holding its lock as every reader must.
inline ChannelTable TableNow() {
    std::lock_guard lock(g_tableLock);
    return Channels();
}

inline void ResetToLoadState() {
    {
        std::lock_guard lock(g_tableLock);
        Channels() = ChannelTable{};
    }
    g_playCursor = 7;
    g_playBusy.store(0);
}

#include "channel_table.h"
#include "chanplay.h"
#include "com_balance.h"
#include "fork_guard.h"

extern "C" int32_t m_Init(void) {
    if (InForkedChild()) return 0;  // starts nothing there
    try {
        std::lock_guard start(g_startLock);
        // May look for outputs: the table is not held meanwhile.
        InitialiseCom();
        std::lock_guard lock(g_tableLock);
        // Give back what an earlier session left: dropped graphs could
        // never be stopped or freed.
        ReleaseChannel(kAllChannels);
    } catch (...) {
    }
    return 0;
}

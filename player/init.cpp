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
        TakenRefs taken;  // given back once the table is let go
        std::lock_guard lock(g_tableLock);
        // Give back what an earlier session left: dropped graphs could
        // never be stopped or freed.
        ReleaseChannel(kAllChannels, taken);
    } catch (...) {
    }
    return 0;
}

#include "channel_table.h"
#include "chanplay.h"

extern "C" int32_t m_Init(void) {
    try {
        std::lock_guard lock(g_tableLock);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Give back what an earlier session left: dropped graphs could
        // never be stopped or freed.
        ReleaseChannel(kAllChannels);
    } catch (...) {
    }
    return 0;
}

#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"
#include "com_balance.h"
#include "fork_guard.h"

void StopChannel(int32_t c, TakenRefs &taken) {
    if (IMediaControl *control = Channels().control[c]) control->Stop();
    while (PlayingTest(c) != 0) {
    }
    ReleaseChannel(c, taken);
}

int32_t StopChannels(int32_t channel, TakenRefs &taken) {
    if (channel == kAllChannels) {
        for (int32_t c = 0; c < kChannelCount; ++c) StopChannel(c, taken);
        return 0;
    }
    if (!IsChannel(channel)) return CHANPLAY_FAILED;
    StopChannel(channel, taken);
    return 0;
}

extern "C" int32_t m_Stop(int32_t channel) {
    if (InForkedChild()) return channel == kAllChannels || IsChannel(channel) ? 0 : CHANPLAY_FAILED;
    int32_t result = CHANPLAY_FAILED;
    try {
        TakenRefs taken;  // given back once the table is let go
        // A start sets the flag while holding the table: a stop that has the
        // table and saw no flag acts before the start begins.
        if (g_tableLock.lock_unless(g_playBusy)) {
            std::lock_guard lock(g_tableLock, std::adopt_lock);
            result = StopChannels(channel, taken);
        } else {
            result = CHANPLAY_BUSY;
        }
    } catch (...) {
        result = CHANPLAY_FAILED;
    }
    ExitHook();
    return result;
}

extern "C" void m_Dispose(void) {
    if (InForkedChild()) return;  // the parent's to give back
    try {
        std::lock_guard start(g_startLock);
        {
            TakenRefs taken;  // given back once the table is let go
            std::lock_guard lock(g_tableLock);
            // What m_Stop(-1) does; holding the start lock, no start is in progress.
            StopChannels(kAllChannels, taken);
            ExitHook();
            ReleaseChannel(kAllChannels, taken);
        }
        // Other threads' stops may still be giving back what they took.
        AwaitTakenRefs();
        UninitialiseCom();
    } catch (...) {
    }
}

#include <chrono>
#include <thread>

#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"
#include "com_balance.h"

void StopChannel(int32_t c) {
    if (g_channels.control[c]) g_channels.control[c]->Stop();
    while (PlayingTest(c) != 0) {
    }
    ReleaseChannel(c);
}

int32_t StopChannels(int32_t channel) {
    if (channel == kAllChannels) {
        for (int32_t c = 0; c < kChannelCount; ++c) StopChannel(c);
        return 0;
    }
    if (!IsChannel(channel)) return -1;
    StopChannel(channel);
    return 0;
}

namespace {

// Takes the table unless a start is in progress. Never waits behind a start
// for more than a pause: m_Play sets the flag right after taking the lock and
// clears it right before letting go. Pauses, not a spin, while another call
// holds the table for long (a state query may wait 200 ms).
constexpr auto kLockPause = std::chrono::microseconds(200);

bool LockUnlessStarting(std::unique_lock<std::mutex> &lock) {
    for (;;) {
        if (g_playBusy.load(std::memory_order_acquire)) return false;
        if (lock.try_lock()) return true;
        std::this_thread::sleep_for(kLockPause);
    }
}

}  // namespace

extern "C" int32_t m_Stop(int32_t channel) {
    int32_t result = -1;
    try {
        std::unique_lock lock(g_tableLock, std::defer_lock);
        result = LockUnlessStarting(lock) ? StopChannels(channel) : -2;
    } catch (...) {
        result = -1;
    }
    ExitHook();
    return result;
}

extern "C" void m_Dispose(void) {
    try {
        std::lock_guard lock(g_tableLock);
        // What m_Stop(-1) does; holding the lock, no start can be in progress.
        StopChannels(kAllChannels);
        ExitHook();
        ReleaseChannel(kAllChannels);
        UninitialiseCom();
    } catch (...) {
    }
}

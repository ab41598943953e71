/*
 * Sets the volume of one playing channel under the table lock; the result of put_Volume is handed
 * back as it is.
 */
#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"
#include "fork_guard.h"
#include "volume_law.h"

int32_t SetChannelVolume(int32_t channel, int32_t step) {
    if (!IsChannel(channel)) return CHANPLAY_FAILED;
    const ChannelTable &table = Channels();
    if (!table.graph[channel] || !table.audio[channel] || !table.control[channel]) return CHANPLAY_FAILED;
    // OneChannel's strict rule applies: a channel still at position 0, or already at its end, is
    // refused.
    if (PlayingTest(channel) != 1) return CHANPLAY_FAILED;
    return table.audio[channel]->put_Volume(VolumeLevel(step));
}

extern "C" int32_t m_Volume(int32_t channel, int32_t step) {
    if (InForkedChild()) return CHANPLAY_FAILED;
    int32_t result = CHANPLAY_FAILED;
    try {
        std::lock_guard lock(g_tableLock);
        result = SetChannelVolume(channel, step);
    } catch (...) {
        result = CHANPLAY_FAILED;
    }
    ExitHook();
    return result;
}

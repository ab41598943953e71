/*
 * Holds the library's shared state and frees channels by giving back their four references; empty
 * slots are skipped, so releasing a free channel again does nothing.
 */
#include "channel_table.h"

ChannelTable g_channels{};
int32_t g_playCursor = kChannelCount - 1;  // the first start takes channel 0
std::atomic<int32_t> g_playBusy{0};
const float g_maxVolume = CHANPLAY_STEP_FULL;
FairLock g_tableLock;
FairLock g_startLock;

namespace {

template <class I>
void Give(I *&ref) {
    if (ref) {
        I *held = ref;
        // Emptied before Release, so the table does not point at an object that call may destroy.
        ref = nullptr;
        held->Release();
    }
}

void ReleaseOne(int32_t c) {
    Give(g_channels.graph[c]);
    Give(g_channels.control[c]);
    Give(g_channels.audio[c]);
    Give(g_channels.seeking[c]);
}

}  // namespace

void ReleaseChannel(int32_t channel) {
    if (channel == kAllChannels) {
        for (int32_t c = 0; c < kChannelCount; ++c) ReleaseOne(c);
    } else if (IsChannel(channel)) {
        ReleaseOne(channel);
    }
}

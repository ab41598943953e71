// The player's state: the eight channels and what the operations share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "chanplay.h"
#include "fair_lock.h"
#include "graph_services.h"

constexpr int32_t kChannelCount = CHANPLAY_CHANNELS;
constexpr int32_t kAllChannels = CHANPLAY_ALL_CHANNELS;

// Four parallel references per channel; an empty graph reference is a free channel.
struct ChannelTable {
    IGraphBuilder *graph[kChannelCount];
    IMediaControl *control[kChannelCount];
    IBasicAudio *audio[kChannelCount];
    IMediaSeeking *seeking[kChannelCount];
};

extern ChannelTable g_channels;
// Channel the last start began its search at; only m_Play moves it.
extern int32_t g_playCursor;
// Set while m_Play works; m_Stop refuses while it is set.
extern std::atomic<int32_t> g_playBusy;
extern const float g_maxVolume;

// Guards the table and every call into a graph it holds, for short steps
// only: a state query (up to 200 ms), a stop, one step of a start.
extern FairLock g_tableLock;
// One start, m_Init or m_Dispose at a time, in the order they were made:
// with a plain mutex a thread that starts in a loop could take it again and
// again while another waited without end. Taken before g_tableLock, never
// while holding it. m_Play sets g_playBusy only while holding it.
extern FairLock g_startLock;

inline bool IsChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

// Gives back every reference of one channel, or of all for kAllChannels;
// other values do nothing. Callers hold g_tableLock.
void ReleaseChannel(int32_t channel);

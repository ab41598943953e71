// All state of the library: the eight channels and what the operations share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "graph_services.h"

constexpr int32_t kChannelCount = 8;
constexpr int32_t kAllChannels = -1;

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

// Serialises the operations. m_Play holds it for its whole work and sets
// g_playBusy only while holding it, so a stop that holds it never overlaps a start.
extern std::mutex g_tableLock;

inline bool IsChannel(int32_t channel) { return channel >= 0 && channel < kChannelCount; }

// Gives back every reference of one channel, or of all for kAllChannels;
// other values do nothing. Callers hold g_tableLock.
void ReleaseChannel(int32_t channel);

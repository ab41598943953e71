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

// The table. Callers hold g_tableLock; builds that check the lock order
// (sanitizer builds, builds without NDEBUG, the tests' copy of the player)
// abort on a call that does not.
ChannelTable &Channels();
// The table for tests that must look where its lock cannot be had (a forked
// child of a parent that held it). Defined only in the checking builds, so
// that the shipped libraries cannot link a use of it.
const ChannelTable &ChannelsUnchecked();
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

// References taken out of the table, given back when this goes. Declared
// before the guard of g_tableLock, it goes after the guard: a graph's last
// release, which may wait for its teardown to be taken on, never runs while
// the table is held.
class TakenRefs {
public:
    TakenRefs() = default;
    ~TakenRefs();
    TakenRefs(const TakenRefs &) = delete;
    TakenRefs &operator=(const TakenRefs &) = delete;

    // Moves channel `c`'s references here: the channel is free. Callers hold g_tableLock.
    void Take(int32_t c);

private:
    ChannelTable refs_{};
    bool counted_ = false;  // counted among the holders AwaitTakenRefs waits for
};

// Frees one channel, or every channel for kAllChannels; other values do
// nothing. Its references go to `taken`. Callers hold g_tableLock.
void ReleaseChannel(int32_t channel, TakenRefs &taken);

// Waits until every reference taken out of the table so far, by any
// thread, has been given back: m_Dispose's, before it ends COM.
void AwaitTakenRefs();

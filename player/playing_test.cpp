/*
 * Judges whether a channel is playing from its filter state and its current and stop positions.
 * m_GetState takes the table lock itself; PlayingTest and StartupTest take none, so their callers
 * must already hold it.
 */
#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"
#include "fork_guard.h"

namespace {

constexpr LONG kStateTimeoutMs = 200;

// Running, with current and stop read; false when not running.
bool RunningPositions(int32_t c, LONGLONG &current, LONGLONG &stop) {
    // Starting from State_Stopped makes a query that writes no state count as not running.
    OAFilterState state = State_Stopped;
    Channels().control[c]->GetState(kStateTimeoutMs, &state);
    if (state != State_Running) return false;
    current = 0;
    stop = 0;
    Channels().seeking[c]->GetPositions(&current, &stop);
    return true;
}

bool Queryable(int32_t c) {
    const ChannelTable &table = Channels();
    return table.control[c] && table.seeking[c];
}

int32_t OneChannel(int32_t c) {
    if (!Queryable(c)) return 0;
    LONGLONG current = 0, stop = 0;
    if (!RunningPositions(c, current, stop)) return 0;
    if (!(current < stop)) return 0;
    // A single channel must also have left the start.
    if (current == 0) return 0;
    return 1;
}

// Unlike OneChannel this counts a channel still at its start: current 0 with stop 500 gives 1 here
// and 0 there.
int32_t AnyChannel() {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (!Queryable(c)) continue;
        LONGLONG current = 0, stop = 0;
        if (RunningPositions(c, current, stop) && current < stop) return 1;
    }
    return 0;
}

}  // namespace

int32_t PlayingTest(int32_t channel) {
    int32_t result = OneChannel(channel);
    ExitHook();
    return result;
}

// The caller keeps seenAtStart between polls: 0 of 500 sets it and gives 0, then 500 of 500 gives
// 1. Without the flag that second poll gives 0.
int32_t StartupTest(int32_t channel, bool &seenAtStart) {
    int32_t result = 0;
    LONGLONG current = 0, stop = 0;
    if (Queryable(channel) && RunningPositions(channel, current, stop)) {
        if (current > 0 && current < stop)
            result = 1;
        else if (current == 0 && stop > 0)
            seenAtStart = true;
        else if (seenAtStart && current > 0 && current >= stop)
            result = 1;  // it played to its end between two tests
    }
    ExitHook();
    return result;
}

extern "C" int32_t m_GetState(int32_t channel) {
    // Answered before the lock is touched: a thread that held it at the fork does not exist in the
    // child to release it.
    if (InForkedChild()) return channel == kAllChannels || IsChannel(channel) ? 0 : CHANPLAY_FAILED;
    int32_t result = CHANPLAY_FAILED;
    try {
        std::lock_guard lock(g_tableLock);
        if (channel == kAllChannels)
            result = AnyChannel();
        else if (IsChannel(channel))
            result = OneChannel(channel);
    } catch (...) {
        result = CHANPLAY_FAILED;
    }
    ExitHook();
    return result;
}

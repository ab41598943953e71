#include "channel_table.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace {
ChannelTable g_channels{};
}  // namespace

int32_t g_playCursor = kChannelCount - 1;  // the first start takes channel 0
std::atomic<int32_t> g_playBusy{0};
const float g_maxVolume = CHANPLAY_STEP_FULL;
FairLock g_tableLock;
FairLock g_startLock;

ChannelTable &Channels() {
#if !defined(NDEBUG) || defined(CHANPLAY_CHECK_LOCK_ORDER)
    if (!g_tableLock.HeldHere()) {
        std::fprintf(stderr, "chanplay: channel table used without its lock\n");
        std::abort();
    }
#endif
    return g_channels;
}

#ifdef CHANPLAY_CHECK_LOCK_ORDER
const ChannelTable &ChannelsUnchecked() { return g_channels; }
#endif

namespace {

// Holders of references taken out of the table and not yet given back.
// Lock order: after g_tableLock (Take runs under it); taken alone otherwise.
std::mutex g_takenLock;
std::condition_variable g_allGiven;
int g_holders = 0;

template <class I>
void Move(I *&from, I *&to) {
    to = from;
    from = nullptr;
}

template <class I>
void Give(I *&ref) {
    if (ref) {
        I *held = ref;
        // Emptied before Release, so the table does not point at an object that call may destroy.
        ref = nullptr;
        held->Release();
    }
}

}  // namespace

void TakenRefs::Take(int32_t c) {
    ChannelTable &table = Channels();
    if (!table.graph[c] && !table.control[c] && !table.audio[c] && !table.seeking[c]) return;
    if (!counted_) {
        std::lock_guard lock(g_takenLock);
        ++g_holders;
        counted_ = true;
    }
    // A channel is taken once per hold of the table: its slot here is empty.
    Move(table.graph[c], refs_.graph[c]);
    Move(table.control[c], refs_.control[c]);
    Move(table.audio[c], refs_.audio[c]);
    Move(table.seeking[c], refs_.seeking[c]);
}

TakenRefs::~TakenRefs() {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        Give(refs_.graph[c]);
        Give(refs_.control[c]);
        Give(refs_.audio[c]);
        Give(refs_.seeking[c]);
    }
    if (!counted_) return;
    std::lock_guard lock(g_takenLock);
    if (--g_holders == 0) g_allGiven.notify_all();
}

void AwaitTakenRefs() {
    std::unique_lock lock(g_takenLock);
    g_allGiven.wait(lock, [] { return g_holders == 0; });
}

void ReleaseChannel(int32_t channel, TakenRefs &taken) {
    if (channel == kAllChannels) {
        for (int32_t c = 0; c < kChannelCount; ++c) taken.Take(c);
    } else if (IsChannel(channel)) {
        taken.Take(channel);
    }
}

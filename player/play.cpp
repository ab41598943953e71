#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"
#include "fork_guard.h"
#include "volume_law.h"

namespace {

constexpr int32_t kStartupTests = 5000;

// Holds g_playBusy set for as long as the start works, whichever way it ends.
// Set while holding the table, so no stop is half done then; stops waiting
// for the table behind it are refused.
class BusyFlag {
public:
    BusyFlag() {
        {
            std::lock_guard lock(g_tableLock);
            g_playBusy.store(1, std::memory_order_release);
        }
        g_tableLock.wake();
    }
    ~BusyFlag() { g_playBusy.store(0, std::memory_order_release); }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
};

// The next start's base channel. Callers hold g_tableLock.
int32_t AdvanceCursor() {
    g_playCursor = (g_playCursor + 1) % kChannelCount;
    return g_playCursor;
}

int32_t FreeChannelFrom(int32_t base) {
    for (int32_t i = 0; i < kChannelCount; ++i) {
        int32_t c = (base + i) % kChannelCount;
        if (!Channels().graph[c]) return c;
    }
    return -1;
}

// The first channel after base that is not playing, stopped and freed at once.
int32_t ReclaimFrom(int32_t base, TakenRefs &taken) {
    for (int32_t i = 0; i < kChannelCount; ++i) {
        int32_t c = (base + i) % kChannelCount;
        if (PlayingTest(c) == 0) {
            if (IMediaControl *control = Channels().control[c]) control->Stop();
            ReleaseChannel(c, taken);
            return c;
        }
    }
    return -1;
}

int32_t ChooseChannel() {
    TakenRefs taken;  // given back once the table is let go
    std::lock_guard lock(g_tableLock);
    const int32_t base = AdvanceCursor();
    const int32_t c = FreeChannelFrom(base);
    return c >= 0 ? c : ReclaimFrom(base, taken);
}

// A channel's four references, obtained before any of them goes into the
// table: building may take as long as a file's preroll, and the table is
// not held meanwhile. No other call can take the channel: starts are one at
// a time, and stops are refused while one runs.
struct Built {
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IBasicAudio *audio = nullptr;
    IMediaSeeking *seeking = nullptr;
};

template <class I>
bool Obtain(IGraphBuilder *graph, REFIID iid, I *&ref) {
    HRESULT hr = graph->QueryInterface(iid, reinterpret_cast<void **>(&ref));
    return hr == 0 && ref;
}

// Whatever was obtained goes into the table when a step fails, too.
bool BuildGraph(const wchar_t *path, int32_t step, Built &b) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                  reinterpret_cast<void **>(&b.graph));
    if (hr != 0 || !b.graph) return false;
    if (!Obtain(b.graph, IID_IMediaControl, b.control)) return false;
    if (!Obtain(b.graph, IID_IBasicAudio, b.audio)) return false;
    if (!Obtain(b.graph, IID_IMediaSeeking, b.seeking)) return false;
    if (RenderGraphFile(b.graph, path) != 0) return false;
    // The level is in force from the first sample, not only after the wait.
    b.audio->put_Volume(VolumeLevel(step));
    return true;
}

void Publish(int32_t c, const Built &b) {
    ChannelTable &table = Channels();
    table.graph[c] = b.graph;
    table.control[c] = b.control;
    table.audio[c] = b.audio;
    table.seeking[c] = b.seeking;
}

bool WaitUntilPlaying(int32_t c) {
    bool seenAtStart = false;
    for (int32_t n = 0; n < kStartupTests; ++n) {
        std::lock_guard lock(g_tableLock);
        if (StartupTest(c, seenAtStart) == 1) return true;
    }
    return false;
}

int32_t StartPlayback(const wchar_t *path, int32_t step) {
    const int32_t c = ChooseChannel();
    if (c < 0) return CHANPLAY_FAILED;
    Built built;
    const bool ready = BuildGraph(path, step, built);
    {
        std::lock_guard lock(g_tableLock);
        Publish(c, built);
        if (!ready) return CHANPLAY_FAILED;
        Channels().control[c]->Run();
    }
    if (!WaitUntilPlaying(c)) {
        TakenRefs taken;  // given back once the table is let go
        std::lock_guard held(g_tableLock);
        Channels().audio[c]->put_Volume(kSilentVolume);
        StopChannel(c, taken);
        return CHANPLAY_FAILED;
    }
    {
        std::lock_guard held(g_tableLock);
        SetChannelVolume(c, step);
    }
    ExitHook();  // the volume step ends as m_Volume does
    return c;
}

}  // namespace

extern "C" int32_t m_Play(const wchar_t *path, int32_t step, intptr_t /*reserved*/) {
    if (step == 0) return 0;
    if (InForkedChild()) return CHANPLAY_FAILED;
    int32_t result = CHANPLAY_FAILED;
    try {
        std::lock_guard start(g_startLock);
        BusyFlag busy;
        // No path, nothing to hand a graph: the cursor moves as for any start, and nothing else.
        if (path) {
            result = StartPlayback(path, step);
        } else {
            std::lock_guard lock(g_tableLock);
            AdvanceCursor();
        }
    } catch (...) {
        result = CHANPLAY_FAILED;
    }
    ExitHook();
    return result;
}

#include "channel_ops.h"
#include "channel_table.h"
#include "chanplay.h"

namespace {

constexpr int32_t kStartupTests = 5000;
constexpr LONG kSilentLevel = -10000;

// Holds g_playBusy set for as long as the start works, whichever way it ends.
class BusyFlag {
public:
    BusyFlag() { g_playBusy.store(1, std::memory_order_release); }
    ~BusyFlag() { g_playBusy.store(0, std::memory_order_release); }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
};

int32_t FreeChannelFrom(int32_t base) {
    for (int32_t i = 0; i < kChannelCount; ++i) {
        int32_t c = (base + i) % kChannelCount;
        if (!g_channels.graph[c]) return c;
    }
    return -1;
}

// The first channel after base that is not playing, stopped and freed at once.
int32_t ReclaimFrom(int32_t base) {
    for (int32_t i = 0; i < kChannelCount; ++i) {
        int32_t c = (base + i) % kChannelCount;
        if (PlayingTest(c) == 0) {
            if (g_channels.control[c]) g_channels.control[c]->Stop();
            ReleaseChannel(c);
            return c;
        }
    }
    return -1;
}

template <class I>
bool Obtain(int32_t c, REFIID iid, I *&ref) {
    HRESULT hr = g_channels.graph[c]->QueryInterface(iid, reinterpret_cast<void **>(&ref));
    return hr == 0 && ref;
}

// Whatever was obtained stays in the table when a step fails.
bool BuildChannel(int32_t c, const wchar_t *path) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                  reinterpret_cast<void **>(&g_channels.graph[c]));
    if (hr != 0 || !g_channels.graph[c]) return false;
    if (!Obtain(c, IID_IMediaControl, g_channels.control[c])) return false;
    if (!Obtain(c, IID_IBasicAudio, g_channels.audio[c])) return false;
    if (!Obtain(c, IID_IMediaSeeking, g_channels.seeking[c])) return false;
    return g_channels.graph[c]->RenderFile(path, nullptr) == 0;
}

bool WaitUntilPlaying(int32_t c) {
    for (int32_t n = 0; n < kStartupTests; ++n)
        if (PlayingTest(c) == 1) return true;
    return false;
}

int32_t StartPlayback(const wchar_t *path, int32_t step) {
    g_playCursor = (g_playCursor + 1) % kChannelCount;
    const int32_t base = g_playCursor;
    int32_t c = FreeChannelFrom(base);
    if (c < 0) c = ReclaimFrom(base);
    if (c < 0) return -1;
    if (!BuildChannel(c, path)) return -1;
    g_channels.control[c]->Run();
    if (!WaitUntilPlaying(c)) {
        g_channels.audio[c]->put_Volume(kSilentLevel);
        StopChannel(c);
        return -1;
    }
    SetChannelVolume(c, step);
    ExitHook();  // the volume step ends as m_Volume does
    return c;
}

}  // namespace

extern "C" int32_t m_Play(const wchar_t *path, int32_t step, intptr_t /*reserved*/) {
    if (step == 0) return 0;
    int32_t result = -1;
    try {
        std::lock_guard lock(g_tableLock);
        if (path) {
            BusyFlag busy;
            result = StartPlayback(path, step);
        } else {
            // Nothing to hand a graph; the cursor moves as on every start.
            g_playCursor = (g_playCursor + 1) % kChannelCount;
        }
    } catch (...) {
        result = -1;
    }
    ExitHook();
    return result;
}

// The threads real hosts call from. A GUI program's main thread lives in a
// single-threaded apartment before the library is loaded; its workers often
// never initialise COM at all. The library must leave the host's COM as it
// found it and still play from any of those threads.
#include <dshow.h>

#include <atomic>
#include <thread>

#include "steps.h"

namespace {

// Runs `body` on a thread of its own and waits for it.
template <class F>
void OnThread(F body) {
    std::thread(body).join();
}

// What a graph creation of the host's own gives on the calling thread.
HRESULT HostCreatesAGraph() {
    IGraphBuilder *graph = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void **>(&graph));
    if (graph) graph->Release();
    return hr;
}

// Starts the file on a thread that never initialised COM; whether it then played.
bool StartsFromAWorker(const Library &lib, const std::wstring &file, int32_t &channel) {
    int32_t state = -1;
    OnThread([&] {
        channel = lib.play(file.c_str(), 16, 0);
        state = channel >= 0 ? lib.getState(channel) : -1;
    });
    return channel >= 0 && state == 1;
}

void GuiHostThread(const Library &lib, const Files &f, Tally &t) {
    OnThread([&] {
        t.Equal(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK,
                "GUI host: its thread enters a single-threaded apartment before m_Init");
        t.Equal(lib.init(), 0, "GUI host: m_Init returns 0");
        // The worker first: under Wine a living graph's own thread keeps a
        // multithreaded apartment alive, which the worker would borrow. (Our
        // Linux layer shares its one apartment with every thread while any
        // initialisation lives, so there it plays either way.)
        int32_t worker = -1;
        t.Check(StartsFromAWorker(lib, f.longWav, worker), "GUI host: a start from a worker thread without COM plays",
                worker);
        int32_t own = lib.play(f.longWav.c_str(), 16, 0);
        t.Check(own >= 0 && lib.getState(own) == 1, "GUI host: a start from its own thread plays", own);
        t.Equal(lib.stop(-1), 0, "GUI host: m_Stop(-1)");
        lib.dispose();
        // m_Init's own initialisation failed here (the apartment was another
        // kind), so m_Dispose has nothing of its own to undo.
        t.Equal(HostCreatesAGraph(), S_OK, "GUI host: after m_Dispose its own COM still works");
        const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        t.Equal(again, S_FALSE, "GUI host: after m_Dispose its thread is still in its apartment");
        if (SUCCEEDED(again)) CoUninitialize();
        CoUninitialize();
        // Nothing of the library's keeps an apartment alive after m_Dispose either.
        t.Equal(HostCreatesAGraph(), CO_E_NOTINITIALIZED, "GUI host: its own CoUninitialize balanced its COM");
    });
}

// m_Init twice, from a thread that had no COM: m_Dispose undoes both.
void InitTwice(const Library &lib, const Files &f, Tally &t) {
    OnThread([&] {
        t.Equal(lib.init(), 0, "m_Init twice: the first returns 0");
        t.Equal(lib.init(), 0, "m_Init twice: the second returns 0");
        const int32_t c = lib.play(f.longWav.c_str(), 16, 0);
        t.Check(c >= 0 && lib.getState(c) == 1, "m_Init twice: a start plays", c);
        lib.dispose();
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        t.Equal(hr, S_OK, "m_Init twice: m_Dispose left the thread's COM uninitialised");
        if (SUCCEEDED(hr)) CoUninitialize();
    });
}

// m_Init on one thread, starts and m_Dispose on others.
void OtherThreads(const Library &lib, const Files &f, Tally &t) {
    OnThread([&] {
        t.Equal(lib.init(), 0, "other threads: m_Init on the initialising thread");
        int32_t c = -1;
        t.Check(StartsFromAWorker(lib, f.longWav, c), "other threads: a start from a thread other than m_Init's plays",
                c);
        t.Equal(lib.getState(c), 1, "other threads: the initialising thread sees it playing");
        // A host thread with COM of its own disposes: its COM stays as it was,
        // and the initialising thread's cannot be undone from there.
        OnThread([&] {
            t.Equal(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK,
                    "other threads: the disposing thread has COM of its own");
            lib.dispose();
            t.Equal(lib.getState(-1), 0, "other threads: nothing plays after m_Dispose from another thread");
            const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            t.Equal(again, S_FALSE, "other threads: m_Dispose left the disposing thread's own COM as it was");
            if (SUCCEEDED(again)) CoUninitialize();
            CoUninitialize();
        });
        // Back on the initialising thread: a new session, disposed here, undoes
        // both of this thread's initialisations.
        t.Equal(lib.init(), 0, "other threads: m_Init again on the initialising thread");
        lib.dispose();
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        t.Equal(hr, S_OK, "other threads: m_Dispose on the initialising thread undid both of its m_Init");
        if (SUCCEEDED(hr)) CoUninitialize();
    });
}

// m_Stop from another thread while m_Play works refuses with -2.
void StopDuringStart(const Library &lib, const Files &f, Tally &t) {
    t.Equal(lib.init(), 0, "stop during a start: m_Init");
    std::atomic<bool> stopperRuns{false}, starting{true};
    int refusals = 0, others = 0;
    std::thread stopper([&] {
        stopperRuns = true;
        while (starting.load()) {
            const int32_t r = lib.stop(-1);
            if (r == -2)
                ++refusals;
            else if (r != 0)
                ++others;
        }
    });
    while (!stopperRuns.load()) std::this_thread::yield();
    const int32_t c = lib.play(f.longWav.c_str(), 16, 0);
    starting = false;
    stopper.join();
    t.Check(c >= 0, "stop during a start: the start succeeds", c);
    t.Check(refusals > 0, "stop during a start: m_Stop(-1) from another thread returned -2", refusals);
    t.Equal(others, 0, "stop during a start: m_Stop gave only 0 or -2");
    lib.dispose();
}

}  // namespace

void HostThreads(const Library &lib, const Files &f, Tally &t) {
    GuiHostThread(lib, f, t);
    InitTwice(lib, f, t);
    OtherThreads(lib, f, t);
    StopDuringStart(lib, f, t);
}

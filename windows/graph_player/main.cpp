// Plays one file through the platform's filter graph manager the plain way,
// with no code of the library: create the graph, RenderFile, Run, wait for
// EC_COMPLETE, stop. What this loses of a file under a platform, the
// platform loses.
//   chanplay_graph_player.exe FILE [LINGER_MS]
//   chanplay_graph_player.exe --starts N FILE
// LINGER_MS: how long to leave the graph running after EC_COMPLETE before
// stopping it (default 0), which tells a renderer that signals completion
// early from one that never plays the end. Prints the time of each step from
// the start of the process's first call, in milliseconds, and exits non-zero
// when a step fails.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// Times the steps of DirectShow playback on one clock, whose rate and origin wmain sets before the
// first Ms(). From there Play takes a file once to its end and logs each step, or TimeStarts
// repeats TimedStart and boils the laps down to medians and maxima. Both ways get their interfaces
// from one graph in a chain of && and release at the end whatever they got. wmain initialises COM
// around either way, and it has to outlast those interfaces.
LARGE_INTEGER g_frequency, g_origin;

// Ticks since the origin times 1000 over ticks per second: 25,000 ticks at 10,000,000 a second are
// 2.5 ms.
double Ms() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - g_origin.QuadPart) / static_cast<double>(g_frequency.QuadPart);
}

// The step has run by the time its HRESULT gets here, so the time printed is that of its end.
// Success codes other than S_OK, such as S_FALSE from Run, count as success.
bool Ok(HRESULT hr, const char *step) {
    std::printf("%8.1f ms  %s: 0x%08lx\n", Ms(), step, static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

// Skips null and nulls what it releases, so the cleanup can name every pointer even when the chain
// of calls broke off halfway.
template <class I>
void Release(I *&p) {
    if (p) p->Release();
    p = nullptr;
}

// Returns 0 only when the file completed and Stop succeeded; status starts at 1 so that each way
// out before that is a failure.
int Play(const wchar_t *file, DWORD lingerMs) {
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    IMediaSeeking *seeking = nullptr;
    int status = 1;
    // The order matters: graph is used only once its creation has succeeded, and the first failing
    // step skips the rest and goes to the releases.
    if (Ok(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void **>(&graph)),
           "CoCreateInstance") &&
        Ok(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)), "IMediaControl") &&
        Ok(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events)), "IMediaEvent") &&
        Ok(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)), "IMediaSeeking") &&
        Ok(graph->RenderFile(file, nullptr), "RenderFile") && Ok(control->Run(), "Run")) {
        // The first position past zero: when the graph says it plays.
        LONGLONG current = 0, stop = 0;
        // The bound of 2000 polls keeps a graph whose position stays at 0 from holding the program
        // here.
        for (int i = 0; i < 2000 && current == 0; ++i) {
            seeking->GetPositions(&current, &stop);
            if (current == 0) Sleep(1);
        }
        // Positions come in units of 100 ns, the default time format, so dividing by 1e4 gives
        // milliseconds: 15,000,000 is 1500 ms.
        std::printf("%8.1f ms  position past 0 (stop %.1f ms)\n", Ms(), static_cast<double>(stop) / 1e4);
        long code = 0;
        // Waits 10 seconds at most; a file that plays longer fails here with E_ABORT. Playback
        // that was aborted also ends the wait, with success but another code, hence the second
        // test.
        if (Ok(events->WaitForCompletion(10000, &code), "WaitForCompletion") && code == EC_COMPLETE) {
            seeking->GetPositions(&current, &stop);
            std::printf("%8.1f ms  EC_COMPLETE at position %.1f ms\n", Ms(), static_cast<double>(current) / 1e4);
            Sleep(lingerMs);
            status = Ok(control->Stop(), "Stop") ? 0 : 1;
        } else {
            std::printf("completion code %ld, not EC_COMPLETE\n", code);
        }
    }
    Release(seeking);
    Release(events);
    Release(control);
    Release(graph);
    std::printf("%8.1f ms  released\n", Ms());
    return status;
}

// One start's steps, timed in milliseconds.
struct StartSteps {
    // Each is the time since the step before, not since the start. create covers the graph and its
    // three interfaces; leaves0 runs from Run's return until the position is seen to move.
    double create, render, volume, run, leaves0;
};

// True only if the position left 0. On false, steps may be filled in part, so the caller must not
// use it.
bool TimedStart(const wchar_t *file, StartSteps &steps) {
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IBasicAudio *audio = nullptr;
    IMediaSeeking *seeking = nullptr;
    bool ok = false;
    double at = Ms();
    // One reading both ends a lap and begins the next, so no time is lost between steps.
    const auto lap = [&at] {
        const double now = Ms(), took = now - at;
        at = now;
        return took;
    };
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(&graph))) &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))) &&
        SUCCEEDED(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&audio))) &&
        SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking)))) {
        steps.create = lap();
        if (SUCCEEDED(graph->RenderFile(file, nullptr))) {
            steps.render = lap();
            // The volume is an attenuation in hundredths of a decibel, so 0 is full volume, not
            // silence.
            audio->put_Volume(0);
            steps.volume = lap();
            control->Run();
            steps.run = lap();
            LONGLONG current = 0, stop = 0;
            // Polls without sleeping, so that leaves0 is not rounded up to a timer tick. GetState
            // waits up to 200 ms for a pending change of state and returns at once when there is
            // none.
            for (int i = 0; i < 100000 && current == 0; ++i) {
                OAFilterState state;
                control->GetState(200, &state);
                seeking->GetPositions(&current, &stop);
            }
            steps.leaves0 = lap();
            ok = current > 0;
            control->Stop();
        }
    }
    Release(seeking);
    Release(audio);
    Release(control);
    Release(graph);
    return ok;
}

// Gives up with 1 at the first failed start. The first start is printed apart and kept out of the
// rows, so N starts give N - 1 samples.
int TimeStarts(const wchar_t *file, int starts) {
    std::vector<StartSteps> all;
    for (int i = 0; i < starts; ++i) {
        StartSteps steps{};
        if (!TimedStart(file, steps)) {
            std::printf("start %d failed\n", i + 1);
            return 1;
        }
        if (i > 0) all.push_back(steps);  // the first loads the platform's libraries
        else
            std::printf("first start: graph %.1f, RenderFile %.1f, put_Volume %.1f, Run %.1f, position leaves 0 %.1f ms\n",
                        steps.create, steps.render, steps.volume, steps.run, steps.leaves0);
        // This pause is in no lap, as TimedStart takes its own first reading.
        Sleep(50);
    }
    // The member pointer picks one step out of every sample. The median is the element at size / 2
    // after sorting: the third of five, and also the third of four, with no averaging. With a
    // single start there are no samples, and the test for empty keeps back() from being called.
    const auto row = [&](const char *what, double StartSteps::*step) {
        std::vector<double> ms;
        for (const auto &s : all) ms.push_back(s.*step);
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) std::printf("%-40s median %6.1f ms, largest %6.1f ms\n", what, ms[ms.size() / 2], ms.back());
    };
    std::printf("%zu later starts:\n", all.size());
    row("graph and its interfaces", &StartSteps::create);
    row("RenderFile", &StartSteps::render);
    row("put_Volume", &StartSteps::volume);
    row("Run", &StartSteps::run);
    row("Run to the position leaving 0", &StartSteps::leaves0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    // Timing is chosen only with exactly three arguments; argv[2] is then the count and argv[3]
    // the file.
    const bool timing = argc == 4 && std::wcscmp(argv[1], L"--starts") == 0;
    if (argc < 2 || (argc > 3 && !timing)) {
        std::fprintf(stderr, "usage: chanplay_graph_player.exe FILE [LINGER_MS] | --starts N FILE\n");
        return 2;
    }
    // Both must come before the first Ok or Ms: the frequency is a divisor, and the times count
    // from the origin.
    QueryPerformanceFrequency(&g_frequency);
    QueryPerformanceCounter(&g_origin);
    if (timing) {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
        const int status = TimeStarts(argv[3], static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
        CoUninitialize();
        return status;
    }
    const DWORD linger = argc == 3 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 0;
    if (!Ok(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx")) return 1;
    const int status = Play(argv[1], linger);
    // Play has released its interfaces by now; releasing them after COM is shut down would not be
    // valid.
    CoUninitialize();
    return status;
}

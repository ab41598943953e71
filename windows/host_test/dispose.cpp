// m_Dispose while channels play, in a process of its own so that its exit
// is seen: the library stops and gives back its graphs before it ends its
// COM, the host's own COM then works, and the process exits cleanly.
#include <dshow.h>

#include <cwchar>
#include <string>

#include "steps.h"

namespace {

// What the child found wrong, one bit each; 0 when nothing was.
enum DisposeFault {
    kNoStart = 1,
    kStillPlaying = 2,
    kHostComNotItsOwn = 4,
    kHostGraphFailed = 8,
    kHostRenderFailed = 16,
};

// The host's own graph on the file, run and stopped.
int HostPlaysAFile(const std::wstring &file) {
    IGraphBuilder *graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&graph))) ||
        !graph)
        return kHostGraphFailed;
    int fault = 0;
    IMediaControl *control = nullptr;
    if (FAILED(graph->RenderFile(file.c_str(), nullptr)) ||
        FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control))) || !control) {
        fault = kHostRenderFailed;
    } else {
        control->Run();
        Sleep(100);
        control->Stop();
        control->Release();
    }
    graph->Release();
    return fault;
}

}  // namespace

int DisposeWhilePlayingChild(const Library &lib, const std::wstring &file) {
    int fault = 0;
    // A thread without COM of its own: m_Init's initialisation is the only one.
    lib.init();
    for (int32_t expected = 0; expected < 3; ++expected)
        if (lib.play(file.c_str(), 16, 0) != expected) fault |= kNoStart;
    if (lib.getState(-1) != 1) fault |= kNoStart;
    lib.dispose();
    if (lib.getState(-1) != 0) fault |= kStillPlaying;
    // m_Dispose undid its own initialisation: the host's first is a first again.
    if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) fault |= kHostComNotItsOwn;
    fault |= HostPlaysAFile(file);
    CoUninitialize();
    FreeLibrary(lib.module);
    return fault;
}

void DisposeWhilePlaying(const std::wstring &file, Tally &t) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self, n) + L"\" --dispose-while-playing \"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!t.Check(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &process) != 0,
                 "dispose while playing: the host process starts", static_cast<long>(GetLastError())))
        return;
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    t.Check(waited == WAIT_OBJECT_0, "dispose while playing: the host exits");
    // Faults are bits below 32; anything else is how the process ended.
    t.Equal(static_cast<long>(code), 0,
            "dispose while playing: three start, m_Dispose stops them, the host's own COM plays a file, "
            "and it exits cleanly (1 no start, 2 still playing, 4 COM left initialised, 8/16 host graph)");
}

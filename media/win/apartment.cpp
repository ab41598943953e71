#include "apartment.h"

#include <mutex>

#include "graph_services.h"

namespace media::win {
namespace {

// Looked up at run time: systems before Windows 8 lack them.
using IncrementUsage = HRESULT(WINAPI *)(HANDLE *cookie);
using DecrementUsage = HRESULT(WINAPI *)(HANDLE cookie);

template <class F>
F Find(const char *name) {
    HMODULE ole = GetModuleHandleW(L"ole32.dll");
    FARPROC proc = ole ? GetProcAddress(ole, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

std::mutex g_lock;
ApartmentHold g_held = ApartmentHold::kNone;
HANDLE g_cookie = nullptr;
HANDLE g_thread = nullptr;
HANDLE g_stop = nullptr;

struct HolderStart {
    HANDLE ready;
    HANDLE stop;
    HMODULE module;
    bool entered;
};

// Enters the apartment, says so, and stays until told to stop. It holds a
// reference on this DLL so that a host unloading it without m_Dispose does
// not pull the code out from under the thread.
DWORD WINAPI HoldOnThread(void *arg) {
    auto *start = static_cast<HolderStart *>(arg);
    const HANDLE stop = start->stop;
    const HMODULE module = start->module;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    start->entered = SUCCEEDED(hr);
    SetEvent(start->ready);  // `start` is gone after this
    if (SUCCEEDED(hr)) {
        WaitForSingleObject(stop, INFINITE);
        CoUninitialize();
    }
    FreeLibraryAndExitThread(module, 0);
}

bool StartHolderThread() {
    HolderStart start{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                      nullptr, false};
    bool running = false;
    if (start.ready && start.stop &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&HoldOnThread),
                           &start.module)) {
        g_thread = CreateThread(nullptr, 0, HoldOnThread, &start, 0, nullptr);
        if (g_thread) {
            WaitForSingleObject(start.ready, INFINITE);
            running = true;
        } else {
            FreeLibrary(start.module);
        }
    }
    if (start.ready) CloseHandle(start.ready);
    if (running && start.entered) {
        g_stop = start.stop;
        return true;
    }
    if (running) {  // it could not enter and has left already
        WaitForSingleObject(g_thread, INFINITE);
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    if (start.stop) CloseHandle(start.stop);
    return false;
}

void StopHolderThread() {
    SetEvent(g_stop);
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    CloseHandle(g_stop);
    g_thread = g_stop = nullptr;
}

}  // namespace

ApartmentHold AvailableHold() {
    return Find<IncrementUsage>("CoIncrementMTAUsage") ? ApartmentHold::kUsage : ApartmentHold::kThread;
}

ApartmentHold Hold(ApartmentHold way) {
    std::lock_guard lock(g_lock);
    if (g_held != ApartmentHold::kNone) return g_held;
    if (way == ApartmentHold::kUsage) {
        auto increment = Find<IncrementUsage>("CoIncrementMTAUsage");
        if (increment && increment(&g_cookie) == S_OK) g_held = ApartmentHold::kUsage;
    } else if (way == ApartmentHold::kThread) {
        if (StartHolderThread()) g_held = ApartmentHold::kThread;
    }
    return g_held;
}

void Release() {
    std::lock_guard lock(g_lock);
    if (g_held == ApartmentHold::kUsage) {
        if (auto decrement = Find<DecrementUsage>("CoDecrementMTAUsage")) decrement(g_cookie);
        g_cookie = nullptr;
    } else if (g_held == ApartmentHold::kThread) {
        StopHolderThread();
    }
    g_held = ApartmentHold::kNone;
}

}  // namespace media::win

void HoldApartment() {
    using media::win::ApartmentHold;
    try {
        // Where the usage count is there but refuses, the thread still holds it.
        if (media::win::Hold(media::win::AvailableHold()) == ApartmentHold::kNone)
            media::win::Hold(ApartmentHold::kThread);
    } catch (...) {
    }
}

void ReleaseApartment() {
    try {
        media::win::Release();
    } catch (...) {
    }
}

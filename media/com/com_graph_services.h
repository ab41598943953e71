// The media graph services the player calls, in the shape the platform's
// COM and filter-graph framework give them. This is our own small layer for
// hosts without that platform: the player includes this one header and
// never learns which filter graph manager is registered behind it.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LONGLONG = int64_t;
using LPCWSTR = const wchar_t *;
using OAFilterState = LONG;

// Results this layer and its adapters hand out. Callers test against zero.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;  // a state change still in progress
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);  // the thread chose the other model
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

constexpr bool operator==(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IUnknown;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IBasicAudio;
extern const IID IID_IMediaSeeking;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// A counted reference. Release gives it back; the object goes with the last one.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The graph for one file.
struct IGraphBuilder : IUnknown {
    // Builds the playback graph for a local file; zero when it can play.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    // Afterwards the state reads stopped.
    virtual HRESULT Stop() = 0;
    // Waits at most timeoutMs for a change in progress, then writes a FILTER_STATE.
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState *state) = 0;

protected:
    ~IMediaControl() = default;
};

struct IBasicAudio : IUnknown {
    // Attenuation in hundredths of a decibel: 0 full, kSilentVolume silent.
    virtual HRESULT put_Volume(LONG volume) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IMediaSeeking : IUnknown {
    // Current and stop positions in 100 ns units.
    virtual HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) = 0;

protected:
    ~IMediaSeeking() = default;
};

// Per thread, as on the platform: a thread's first initialisation gives S_OK,
// later ones S_FALSE, and one asking for the other concurrency model than the
// thread's first gives RPC_E_CHANGED_MODE and counts for nothing.
// CoUninitialize undoes one of the calling thread's own, or nothing.
HRESULT CoInitializeEx(void *reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, void **object);

// Builds the graph for a file, as IGraphBuilder::RenderFile(path, null).
inline HRESULT RenderGraphFile(IGraphBuilder *graph, LPCWSTR path) { return graph->RenderFile(path, nullptr); }

// Called by the exported operations just before they return; defined once
// per platform (exit_hook.cpp), and by the tests' support library in its place.
void ExitHook();

// Keep the process's apartment alive from m_Init to m_Dispose. Nothing to do
// here: every thread shares the one apartment while any thread's
// initialisation lives.
void HoldApartment();
void ReleaseApartment();

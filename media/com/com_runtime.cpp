#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "address_space.h"
#include "class_registry.h"

namespace {

struct Registration {
    CLSID clsid;
    media::ClassFactory factory;
};

std::mutex g_registryLock;
std::vector<Registration> g_registry;
// Initialisations not yet undone, over all threads.
std::atomic<int> g_initCount{0};
// The calling thread's own, and the model its first one chose.
thread_local int t_initCount = 0;
thread_local DWORD t_model = COINIT_MULTITHREADED;
std::atomic<void (*)()> g_initializeHandler{nullptr};
std::atomic<void (*)()> g_uninitializeHandler{nullptr};
std::once_flag g_platformOnce;
std::atomic<bool> g_platformStarted{false};

}  // namespace

namespace media {

void RegisterClass(const CLSID &clsid, ClassFactory factory) {
    std::lock_guard lock(g_registryLock);
    for (auto it = g_registry.begin(); it != g_registry.end(); ++it) {
        if (it->clsid == clsid) {
            g_registry.erase(it);
            break;
        }
    }
    if (factory) g_registry.push_back({clsid, std::move(factory)});
}

void SetInitializeHandler(void (*handler)()) { g_initializeHandler.store(handler); }

void SetUninitializeHandler(void (*handler)()) { g_uninitializeHandler.store(handler); }

}  // namespace media

// One process-wide apartment: threads that did not initialise share it while
// any thread's initialisation lives, as they share a multithreaded apartment
// on the platform. The counts and models are kept per thread, as there.
HRESULT CoInitializeEx(void *reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    // Without room for what it takes, nothing is started and nothing counted:
    // a later initialisation tries again.
    const bool started = g_platformStarted.load();
    if (!media::AddressSpaceToSpare(started ? media::kRoomToInitialise : media::kRoomToStartFramework))
        return E_OUTOFMEMORY;
    try {
        std::call_once(g_platformOnce, media::RegisterPlatformClasses);
        g_platformStarted.store(true);
    } catch (...) {
        return E_FAIL;
    }
    if (auto handler = g_initializeHandler.load()) handler();
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0 && model != t_model) return RPC_E_CHANGED_MODE;
    t_model = model;
    g_initCount.fetch_add(1);
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initCount == 0) return;  // nothing of this thread's to undo
    --t_initCount;
    g_initCount.fetch_sub(1);
    // On every one, not only the last: a host that initialised twice and
    // uninitialises once still expects what was kept to be given back.
    if (auto handler = g_uninitializeHandler.load()) handler();
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID iid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
    if (g_initCount.load() == 0) return CO_E_NOTINITIALIZED;
    // The graph itself; what its file needs is looked for when it is known.
    if (!media::AddressSpaceToSpare(media::kRoomPerStart)) return E_OUTOFMEMORY;
    media::ClassFactory factory;
    try {
        std::lock_guard lock(g_registryLock);
        for (const auto &r : g_registry) {
            if (r.clsid == clsid) {
                factory = r.factory;
                break;
            }
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    try {
        return factory(iid, object);
    } catch (...) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
}

void HoldApartment() {}

void ReleaseApartment() {}

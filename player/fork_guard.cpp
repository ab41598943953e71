#include "fork_guard.h"

#include <atomic>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

// Set before the first call takes any lock, so a child that inherits a held
// lock always inherits this too.
std::atomic<bool> g_inUse{false};
std::atomic<bool> g_forkedChild{false};

#if !defined(_WIN32)
void MarkChild() {
    if (g_inUse.load()) g_forkedChild.store(true);
}
// Registered when the library is loaded, not at a first call, so that a
// fork during that call finds it in place.
[[maybe_unused]] const int g_registered = pthread_atfork(nullptr, nullptr, MarkChild);
#endif

}  // namespace

bool InForkedChild() {
    if (g_forkedChild.load(std::memory_order_relaxed)) return true;
    if (!g_inUse.load(std::memory_order_relaxed)) g_inUse.store(true);
    return false;
}

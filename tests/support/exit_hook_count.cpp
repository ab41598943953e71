/*
 * Counts calls of ExitHook in an atomic, so calls from several threads are not lost.
 */
#include "exit_hook_count.h"

#include <atomic>

#include "graph_services.h"

namespace {
std::atomic<int> g_calls{0};
}  // namespace

void ExitHook() { g_calls.fetch_add(1, std::memory_order_relaxed); }

namespace testgraph {

int ExitHookCalls() { return g_calls.load(); }
void ResetExitHookCalls() { g_calls.store(0); }

}  // namespace testgraph

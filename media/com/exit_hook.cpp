#include "graph_services.h"

// The player relies on no effect of it; the core system routine it stands
// for exists on the handheld platform alone.
void ExitHook() {}

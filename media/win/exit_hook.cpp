#include "graph_services.h"

// The player relies on no effect of it, so desktop Windows needs none.
void ExitHook() {}

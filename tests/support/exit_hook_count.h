// The tests' ExitHook, linked in place of the shipped one: it counts its calls.
#pragma once

namespace testgraph {

int ExitHookCalls();
void ResetExitHookCalls();

}  // namespace testgraph

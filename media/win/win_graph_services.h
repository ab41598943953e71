// The media graph services the player calls, from the platform itself: COM
// and the filter graph manager through the toolchain's own headers. Only
// ExitHook is ours, because the core system routine behind it exists on the
// handheld platform alone.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable next to <windows.h>
#endif
#include <windows.h>
#include <dshow.h>

// Called by the exported operations just before they return; does nothing here.
void ExitHook();

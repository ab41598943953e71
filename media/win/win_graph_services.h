// The media graph services the player calls, from the platform itself: COM
// and the filter graph manager through the toolchain's own headers. Only
// ExitHook, the apartment hold and the look before RenderFile are ours: the
// core system routine behind ExitHook exists on the handheld platform alone.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable next to <windows.h>
#endif
#include <windows.h>
#include <dshow.h>

// Called by the exported operations just before they return; does nothing here.
void ExitHook();

// IGraphBuilder::RenderFile(path, null). A local path that names no file is
// refused first, with the code the graph gives for it: Wine's graph leaks a
// thread on each such file.
HRESULT RenderGraphFile(IGraphBuilder *graph, LPCWSTR path);

// Keep the process's multithreaded apartment alive from m_Init to m_Dispose,
// so that every host thread can create graphs, also one that never
// initialised COM. Holding twice holds once; releasing what is not held does
// nothing.
void HoldApartment();
void ReleaseApartment();

#include <cwchar>

#include "graph_services.h"

// The codes are the graph's own: under Wine 8.0 RenderFile gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file and
// ..._PATH_NOT_FOUND for a missing folder, after leaving a thread behind.
// (Our Linux layer answers VFW_E_NOT_FOUND for both; the player only tests
// against zero.)
HRESULT RenderGraphFile(IGraphBuilder *graph, LPCWSTR path) {
    // A URL is the graph's to open.
    if (!std::wcsstr(path, L"://") && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return HRESULT_FROM_WIN32(error);
    }
    return graph->RenderFile(path, nullptr);
}

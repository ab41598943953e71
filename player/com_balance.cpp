#include "com_balance.h"

#include <cstdint>

#include "graph_services.h"

namespace {

// This thread's initialisations that succeeded and that no m_Dispose undid.
thread_local int32_t t_ourInitialisations = 0;

}  // namespace

void InitialiseCom() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE too: it was counted, and must be balanced like S_OK.
    if (hr == S_OK || hr == S_FALSE) ++t_ourInitialisations;
    HoldApartment();
}

void UninitialiseCom() {
    ReleaseApartment();
    for (; t_ourInitialisations > 0; --t_ourInitialisations) CoUninitialize();
}

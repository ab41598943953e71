// Test of the library's apartment hold, both ways, whichever the system
// would choose: while it is held, a thread that never initialised COM can
// create a filter graph; before and after, it cannot.
#include <thread>

#include "apartment.h"
#include "graph_services.h"
#include "../host_test/tally.h"

namespace {

using media::win::ApartmentHold;

// A graph creation on a fresh thread without COM of its own.
HRESULT WorkerCreatesAGraph() {
    HRESULT hr = E_FAIL;
    std::thread([&] {
        IGraphBuilder *graph = nullptr;
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(&graph));
        if (graph) graph->Release();
    }).join();
    return hr;
}

void HoldAndRelease(ApartmentHold way, const char *name, Tally &t) {
    std::printf("-- held by %s\n", name);
    t.Equal(WorkerCreatesAGraph(), CO_E_NOTINITIALIZED, "before the hold a worker without COM cannot create a graph");
    t.Equal(static_cast<long>(media::win::Hold(way)), static_cast<long>(way), "the hold takes the way asked for");
    t.Equal(WorkerCreatesAGraph(), S_OK, "while held a worker without COM creates a graph");
    const ApartmentHold other = way == ApartmentHold::kThread ? ApartmentHold::kUsage : ApartmentHold::kThread;
    t.Equal(static_cast<long>(media::win::Hold(other)), static_cast<long>(way), "holding again keeps the first hold");
    media::win::Release();
    t.Equal(WorkerCreatesAGraph(), CO_E_NOTINITIALIZED, "one release gives the apartment back");
    media::win::Release();
    t.Equal(WorkerCreatesAGraph(), CO_E_NOTINITIALIZED, "a release of nothing held does nothing");
}

}  // namespace

int main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    Tally t;
    const ApartmentHold available = media::win::AvailableHold();
    std::printf("-- this system holds it by %s\n",
                available == ApartmentHold::kUsage ? "CoIncrementMTAUsage" : "a thread of the library's own");
    if (available == ApartmentHold::kUsage) HoldAndRelease(ApartmentHold::kUsage, "CoIncrementMTAUsage", t);
    // The way of systems before Windows 8, tested wherever this runs.
    HoldAndRelease(ApartmentHold::kThread, "a thread of the library's own", t);
    return t.Finish();
}

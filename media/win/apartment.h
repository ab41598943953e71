// Keeping the process's multithreaded apartment alive from m_Init to
// m_Dispose, so that host threads which never initialised COM (or whose
// m_Init met an apartment of another kind) can still create graphs.
#pragma once

namespace media::win {

enum class ApartmentHold {
    kNone,
    kUsage,   // CoIncrementMTAUsage: Windows 8 and later, and Wine
    kThread,  // a thread of the library's own, in the apartment until released
};

// kUsage where the system has CoIncrementMTAUsage, else kThread.
ApartmentHold AvailableHold();

// Holds the apartment the given way unless it is held already; returns what
// holds it now (kNone when that failed).
ApartmentHold Hold(ApartmentHold way);

// Gives back whatever holds it; nothing when nothing does.
void Release();

}  // namespace media::win

// COM as m_Init and m_Dispose leave it. m_Dispose undoes only what m_Init
// did: a host thread that entered an apartment of its own before m_Init
// (every GUI program's main thread) keeps it after m_Dispose.
#pragma once

// m_Init's initialisation: remembers it on the calling thread when it
// succeeded, and keeps the apartment alive for the library's other threads.
void InitialiseCom();

// m_Dispose's: undoes each initialisation of ours that succeeded on the
// calling thread, once; those of other threads can only be undone there,
// so they stay.
void UninitialiseCom();

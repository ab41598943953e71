// chanplay.dll as a host sees it: loaded at run time, functions looked up.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "chanplay.h"
#include "tally.h"

struct Library {
    HMODULE module = nullptr;
    decltype(m_Init) *init = nullptr;
    decltype(m_Play) *play = nullptr;
    decltype(m_GetState) *getState = nullptr;
    decltype(m_Volume) *volume = nullptr;
    decltype(m_Stop) *stop = nullptr;
    decltype(m_Dispose) *dispose = nullptr;
};

// Loads the DLL and finds every export by name, checking that its ordinal
// gives the same address. False when anything is missing.
bool LoadLibraryChecked(const std::wstring &path, Library &lib, Tally &tally);

// Checks the version resource of the file at path.
void CheckVersionResource(const std::wstring &path, Tally &tally);

// What adapters and tests use to put a media implementation behind
// CoCreateInstance. The player never includes this.
#pragma once

#include <functional>

#include "graph_services.h"

namespace media {

// Creates one object and hands out the interface asked for (reference in *object).
using ClassFactory = std::function<HRESULT(REFIID iid, void **object)>;

// Puts `factory` behind `clsid`, replacing whatever was there; an empty
// factory removes the class.
void RegisterClass(const CLSID &clsid, ClassFactory factory);

// Called at every CoInitializeEx, after the first one's RegisterPlatformClasses:
// an adapter looks at what it can reach now. Null for none.
void SetInitializeHandler(void (*handler)());

// Called at every CoUninitialize that undoes an initialisation: an adapter
// gives back what it keeps between graphs. Null for none.
void SetUninitializeHandler(void (*handler)());

// Provided by the linked adapter: registers its classes and starts its
// framework. Runs once per process, at the first CoInitializeEx.
void RegisterPlatformClasses();

}  // namespace media

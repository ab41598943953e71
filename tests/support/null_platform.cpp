// The null adapter: no filter graph manager. Graph creation fails until a
// class is registered (tests register their own).
#include "class_registry.h"

void media::RegisterPlatformClasses() {}

// Counts the GStreamer elements this process makes, by factory, through the
// framework's own tracing hook: tests see what the adapter builds without a
// hook of its own.
#pragma once

namespace elementcount {

// Starts counting; once per process, before the elements to count are made.
void Start();
// Elements made from factory `name` since Start.
int Made(const char *name);

}  // namespace elementcount

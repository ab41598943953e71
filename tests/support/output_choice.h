// The output the adapter's graphs use, and the largest sound the store
// keeps, chosen by a test: the library as shipped always uses the system's
// output and the store's own bound. And threads refused, as a machine that
// has run out of them refuses them.
#pragma once

#include <cstddef>
#include <memory>

#include "gst_output.h"

namespace media::gst {

// Graphs built from now on use `output`; null goes back to the system output.
void SetOutput(std::shared_ptr<Output> output);

// Sounds started from now on are stored only up to `bytes` (0: every
// sound streams through a pipeline); as shipped, SoundStore::kLargest.
void SetLargestStored(size_t bytes);
// Sets it for as long as it lives, then goes back to the store's own.
struct StreamEverySound {
    StreamEverySound() { SetLargestStored(0); }
    ~StreamEverySound();
    StreamEverySound(const StreamEverySound &) = delete;
    StreamEverySound &operator=(const StreamEverySound &) = delete;
};

// While it lives, the adapter asks the system for no thread (gst_thread.h):
// as when threads or address space have run out.
struct RefuseThreads {
    RefuseThreads();
    ~RefuseThreads();
    RefuseThreads(const RefuseThreads &) = delete;
    RefuseThreads &operator=(const RefuseThreads &) = delete;
};

}  // namespace media::gst

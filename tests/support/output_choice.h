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
// sound streams); as shipped, SoundStore::kLargest.
void SetLargestStored(size_t bytes);

// The two roads a sound that is not stored streams by: libsndfile's decoder
// feeding a ring (what the library does with what libsndfile reads), or a
// pipeline (what it does with the rest).
enum class StreamRoad { kDecoder, kPipeline };

// While it lives, every sound started streams, by `road` wherever the
// decoder could take it; then the store's own bound and road come back.
struct StreamEverySound {
    explicit StreamEverySound(StreamRoad road = StreamRoad::kPipeline);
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

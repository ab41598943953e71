/*
 * Process-wide switches that tests set and the adapter reads: plain atomics for the storage bound,
 * the streaming road and thread refusal, and a mutex around the shared output pointer. The scoped
 * types set their switches when built and put back the shipped values when destroyed, not the
 * earlier ones, so nested scopes end with the inner one.
 */
#include "output_choice.h"

#include "gst_thread.h"
#include "sound_store.h"
#include "stream_feeder.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace media::gst {

namespace {

// Never destroyed: the output may be in use by workers when a test exits.
std::mutex &g_outputLock = *new std::mutex;
std::shared_ptr<Output> &g_output = *new std::shared_ptr<Output>;

std::atomic<size_t> g_largest{SoundStore::kLargest};
std::atomic<bool> g_decoderStreams{true};
std::atomic<bool> g_threadsRefused{false};

}  // namespace

void SetLargestStored(size_t bytes) { g_largest.store(bytes); }
size_t LargestStored() { return g_largest.load(); }
bool DecoderStreams() { return g_decoderStreams.load(); }
StreamEverySound::StreamEverySound(StreamRoad road) {
    SetLargestStored(0);
    g_decoderStreams.store(road == StreamRoad::kDecoder);
}
StreamEverySound::~StreamEverySound() {
    SetLargestStored(SoundStore::kLargest);
    g_decoderStreams.store(true);
}

bool ThreadsAllowed() { return !g_threadsRefused.load(); }
RefuseThreads::RefuseThreads() { g_threadsRefused.store(true); }
RefuseThreads::~RefuseThreads() { g_threadsRefused.store(false); }

void SetOutput(std::shared_ptr<Output> output) {
    std::lock_guard lock(g_outputLock);
    g_output = std::move(output);
}

std::shared_ptr<Output> CurrentOutput() {
    std::lock_guard lock(g_outputLock);
    // Fetched on first use and kept until SetOutput replaces it; holding the lock keeps two
    // callers from both fetching one.
    if (!g_output) g_output = SystemOutput();
    return g_output;
}

}  // namespace media::gst

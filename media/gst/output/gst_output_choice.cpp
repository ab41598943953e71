// The choices as the library ships: the system's output, for the whole
// process, the store's own largest sound, libsndfile's decoder streaming
// what it reads, and threads whenever the system gives them.
#include "gst_output.h"
#include "gst_thread.h"
#include "sound_store.h"
#include "stream_feeder.h"

namespace media::gst {

bool ThreadsAllowed() { return true; }

size_t LargestStored() { return SoundStore::kLargest; }

bool DecoderStreams() { return true; }

std::shared_ptr<Output> CurrentOutput() {
    // Never destroyed: the output may be in use by workers when a host exits.
    static const std::shared_ptr<Output> &system = *new std::shared_ptr<Output>(SystemOutput());
    return system;
}

}  // namespace media::gst

// The one thread that keeps streamed sounds' rings (stream_ring.h) filled
// from their decoders: a sound too long for the store, that libsndfile
// reads, streams with no pipeline or thread of its own. The thread starts
// with the first such sound and ends with Stop; it wakes a few times per
// ring's length and tops every ring up, so the mixer never waits for it
// and never has to wake it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graph_services.h"
#include "sound_decoder.h"
#include "stream_ring.h"

namespace media::gst {

// Whether a sound not stored that libsndfile reads streams through its
// decoder here: always, as the library ships (gst_output_choice.cpp);
// tests also send such sounds through a pipeline, to try that road on them.
bool DecoderStreams();

class StreamFeeder {
public:
    // How often the thread tops the rings up: well inside a ring's length,
    // so a thread kept from running a while under load leaves no gap.
    static constexpr std::chrono::milliseconds kPass{40};

    // The process's one feeder.
    static StreamFeeder &Instance();
    ~StreamFeeder() { Stop(); }

    // A source streaming `decoder`'s sound, its first part decoded now on
    // the caller's thread. VFW_E_CANNOT_RENDER for a sound of no frames or
    // one whose first read fails; E_OUTOFMEMORY without room or a thread.
    HRESULT Open(std::unique_ptr<SoundDecoder> decoder, std::unique_ptr<VoiceSource> *source);
    // The library ends: the thread stops (within a read), every decoder is
    // freed, and the rings still read end where they are.
    void Stop();
    // Sounds it feeds now.
    size_t feeding();

private:
    struct Feed {
        std::shared_ptr<StreamRing> ring;
        std::unique_ptr<SoundDecoder> decoder;
        bool spent = false;  // the thread's: it will give no more
    };

    void Run();
    // Fills `feed`'s ring as far as it has room; false once its sound will give no more.
    bool TopUp(Feed &feed, int64_t upTo);

    // Lock order: lock_ is taken alone, never while a decoder reads.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Feed>> feeds_;  // under lock_
    std::thread thread_;                        // under lock_
    std::atomic<bool> stopping_{false};         // changed under lock_; read without it between reads
    bool fresh_ = false;                        // a feed was added since the last pass; under lock_
};

}  // namespace media::gst

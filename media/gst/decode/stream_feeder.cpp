#include "stream_feeder.h"

#include <algorithm>
#include <limits>
#include <new>
#include <system_error>

#include "address_space.h"
#include "gst_thread.h"
#include "mixer.h"

namespace media::gst {

StreamFeeder &StreamFeeder::Instance() {
    // Never destroyed: a host may exit without m_Dispose while a ring is filled.
    static StreamFeeder &feeder = *new StreamFeeder();
    return feeder;
}

HRESULT StreamFeeder::Open(std::unique_ptr<SoundDecoder> decoder, std::unique_ptr<VoiceSource> *source) {
    source->reset();
    if (decoder->expectedFrames() == 0) return VFW_E_CANNOT_RENDER;
    try {
        auto feed = std::make_shared<Feed>();
        feed->ring = std::make_shared<StreamRing>(decoder->expectedFrames());
        feed->decoder = std::move(decoder);
        // The feeder, woken by the start, fills the rest of the ring long before the mixer needs it.
        const bool more = TopUp(*feed, kFirstFrames);
        if (feed->ring->written() == 0) return VFW_E_CANNOT_RENDER;
        if (more) {
            std::lock_guard lock(lock_);
            if (stopping_) return E_FAIL;
            if (!thread_.joinable()) {
                // A stack and perhaps a malloc arena of its own.
                if (!ThreadsAllowed() || !AddressSpaceToSpare(kRoomForDecodeThread)) return E_OUTOFMEMORY;
                thread_ = std::thread([this] { Run(); });
            }
            feeds_.push_back(feed);
            fresh_ = true;
            changed_.notify_one();
        }
        *source = std::make_unique<RingSource>(feed->ring);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (const std::system_error &) {
        return E_OUTOFMEMORY;  // no thread to be had
    }
    return S_OK;
}

bool StreamFeeder::TopUp(Feed &feed, int64_t upTo) {
    StreamRing &ring = *feed.ring;
    for (int64_t done = 0; done < upTo && !stopping_.load(std::memory_order_relaxed);) {
        if (ring.abandoned()) return false;
        int64_t room = 0;
        float *to = ring.free(&room);
        if (room == 0) break;
        int64_t made = 0;
        const auto result = feed.decoder->Read(to, std::min(room, upTo - done), &made);
        if (made > 0) {
            ring.Commit(made);
            done += made;
        }
        if (result == SoundDecoder::Result::kMore) {
            if (made == 0) break;  // nothing yet: the next pass asks again
            continue;
        }
        // Its end, a failed read or a file changed under it: what was read
        // before is played, then the channel ends. Nothing read after a
        // change is given (the decoder holds it back).
        ring.End();
        return false;
    }
    return true;
}

void StreamFeeder::Run() {
    std::vector<std::shared_ptr<Feed>> feeds;
    std::unique_lock lock(lock_);
    while (!stopping_) {
        try {
            feeds = feeds_;
        } catch (const std::bad_alloc &) {
            feeds.clear();  // this pass is skipped; the rings hold a while
        }
        lock.unlock();
        for (const auto &feed : feeds)
            if (!TopUp(*feed, std::numeric_limits<int64_t>::max())) feed->spent = true;
        lock.lock();
        std::erase_if(feeds_, [](const std::shared_ptr<Feed> &feed) { return feed->spent; });
        // Decoders that are done with are freed here, not under the lock.
        lock.unlock();
        feeds.clear();
        lock.lock();
        if (feeds_.empty())
            changed_.wait(lock, [this] { return stopping_ || !feeds_.empty(); });
        else
            changed_.wait_for(lock, kPass, [this] { return stopping_ || fresh_; });
        fresh_ = false;
    }
}

size_t StreamFeeder::feeding() {
    std::lock_guard lock(lock_);
    return feeds_.size();
}

void StreamFeeder::Stop() {
    std::thread thread;
    std::vector<std::shared_ptr<Feed>> feeds;
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        thread.swap(thread_);
        feeds.swap(feeds_);
    }
    changed_.notify_all();
    if (thread.joinable()) thread.join();
    for (const auto &feed : feeds) feed->ring->End();
    feeds.clear();
    std::lock_guard lock(lock_);
    stopping_ = false;
}

}  // namespace media::gst

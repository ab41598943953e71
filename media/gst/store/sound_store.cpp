#include "sound_store.h"

#include <limits>
#include <new>

#include "address_space.h"
#include "mixer.h"
#include "gst_sound_decoder.h"
#include "sndfile_decoder.h"
#include "stream_feeder.h"

namespace media::gst {

namespace {

// Room taken beyond what the header tells: a resampler's rounding.
constexpr int64_t kSlack = kMixFormat.rate / 100;  // 10 ms
// How long the framework may take to find a file's first sound.
constexpr auto kFrameworkLimit = std::chrono::seconds(3);

}  // namespace

// One sound's decode: a part on the starting thread, the rest on the store's.
class SoundStore::Decode {
public:
    Decode(SoundStore &store, std::string path, std::unique_ptr<SoundDecoder> decoder, std::shared_ptr<StoredSound> sound)
        : store_(store), path_(std::move(path)), decoder_(std::move(decoder)), sound_(std::move(sound)) {}

    // Until `frames` are ready, or the sound is done.
    void Until(int64_t frames) {
        while (!sound_->done() && sound_->ready() < frames) {
            if (sound_->abandoned()) return Finish(false);
            const bool room = sound_->room() > 0;
            int64_t made = 0;
            const auto result = decoder_->Read(sound_->free(), sound_->room(), &made);
            if (made > 0) sound_->Commit(made);
            if (result == SoundDecoder::Result::kMore) continue;
            // Past the room its header promised, a sound is cut short there.
            Finish(result == SoundDecoder::Result::kEnd && room);
        }
    }

private:
    void Finish(bool whole) {
        decoder_.reset();
        if (!whole || sound_->ready() == 0) {
            // Let go while still held at the room it was counted at.
            store_.Forget(path_, sound_.get());
            sound_->Finish(whole);
        } else {
            store_.Settle(path_, *sound_);
        }
    }

    SoundStore &store_;
    const std::string path_;
    std::unique_ptr<SoundDecoder> decoder_;
    const std::shared_ptr<StoredSound> sound_;
};

SoundStore &SoundStore::Instance() {
    // Never destroyed: decodes may still run when a host exits without m_Dispose.
    static SoundStore &store = *new SoundStore();
    return store;
}

size_t SoundStore::held() const {
    std::lock_guard lock(lock_);
    return total_;
}

bool SoundStore::MakeRoom(size_t bytes) {
    while (total_ + bytes > kBound) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const StoredSound &s = *it->second.sound;
            if (s.listeners() > 0 || !s.done()) continue;  // a channel plays it, or will
            if (oldest == entries_.end() || it->second.used < oldest->second.used) oldest = it;
        }
        if (oldest == entries_.end()) return false;
        total_ -= oldest->second.sound->bytes();
        entries_.erase(oldest);
    }
    return true;
}

void SoundStore::Settle(const std::string &path, StoredSound &sound) {
    std::lock_guard lock(lock_);
    auto found = entries_.find(path);
    const bool held = found != entries_.end() && found->second.sound.get() == &sound;
    if (held) total_ -= sound.bytes();
    sound.Finish(true);
    if (held) total_ += sound.bytes();
}

void SoundStore::Forget(const std::string &path, const StoredSound *sound) {
    std::lock_guard lock(lock_);
    auto found = entries_.find(path);
    if (found == entries_.end() || found->second.sound.get() != sound) return;
    total_ -= sound->bytes();
    entries_.erase(found);
}

HRESULT SoundStore::Open(const std::string &path, const OpenedFile &file, std::unique_ptr<VoiceSource> *source,
                         std::unique_ptr<SoundDecoder> *unstored) {
    source->reset();
    unstored->reset();
    {
        std::lock_guard lock(lock_);
        auto found = entries_.find(path);
        if (found != entries_.end()) {
            Entry &entry = found->second;
            const StoredSound &s = *entry.sound;
            const bool same = s.identity == file.identity() && !s.abandoned() && (s.whole() || !s.done());
            if (same && s.bytes() <= LargestStored()) {
                entry.used = ++clock_;
                *source = std::make_unique<StoredSource>(entry.sound);
                return S_OK;
            }
            if (!same) {
                // Changed on disk since: decoded again below.
                total_ -= s.bytes();
                entries_.erase(found);
            }
        }
    }
    if (!AddressSpaceToSpare(kRoomToDecode)) return S_FALSE;
    std::unique_ptr<SoundDecoder> decoder = SndfileDecoder::Open(file);
    const bool readBySndfile = decoder != nullptr;
    // Not to be stored: libsndfile's decoder goes to stream it, where it
    // reads the file (what only the framework reads streams through a pipeline).
    auto streamed = [&] {
        if (readBySndfile && DecoderStreams()) *unstored = std::move(decoder);
        return S_FALSE;
    };
    if (LargestStored() == 0) return streamed();
    if (!decoder) {
        // The framework's decoder makes a pipeline and its threads.
        if (!AddressSpaceToSpare(kRoomPerGraph)) return S_FALSE;
        decoder = GstSoundDecoder::Open(file, std::chrono::steady_clock::now() + kFrameworkLimit);
        // What the framework finds no sound in, it would not stream either.
        if (!decoder) return VFW_E_CANNOT_RENDER;
        if (decoder->expectedFrames() < 0) return S_FALSE;
    }
    if (decoder->expectedFrames() == 0) return VFW_E_CANNOT_RENDER;
    const size_t largest = LargestStored();
    if (decoder->expectedFrames() < 0 ||
        static_cast<size_t>(decoder->expectedFrames() + kSlack) * 2 * sizeof(float) > largest)
        return streamed();
    // Where the length is a guess, room for the largest sound stored: pages
    // never written cost nothing, and once done it is held at its own size.
    const int64_t capacity = decoder->estimated() ? static_cast<int64_t>(largest / (2 * sizeof(float)))
                                                  : decoder->expectedFrames() + kSlack;
    const size_t bytes = static_cast<size_t>(capacity) * 2 * sizeof(float);
    std::shared_ptr<StoredSound> sound;
    {
        std::lock_guard lock(lock_);
        if (!MakeRoom(bytes)) return streamed();
        try {
            sound = std::make_shared<StoredSound>(file.identity(), decoder->expectedFrames(), capacity);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        Entry &entry = entries_[path];
        if (entry.sound) total_ -= entry.sound->bytes();  // another start stored it meanwhile
        entry = {sound, ++clock_};
        total_ += bytes;
    }
    auto decode = std::make_shared<Decode>(*this, path, std::move(decoder), sound);
    *source = std::make_unique<StoredSource>(sound);
    decode->Until(kFirstFrames);
    if (sound->done() && sound->ready() == 0) {
        source->reset();
        return VFW_E_CANNOT_RENDER;
    }
    // Without a thread for it, the rest is decoded here.
    if (!sound->done() && !decoders_.Post([decode] { decode->Until(std::numeric_limits<int64_t>::max()); },
                                          AddressSpaceToSpare(kRoomForDecodeThread)))
        decode->Until(std::numeric_limits<int64_t>::max());
    return S_OK;
}

void SoundStore::Clear() {
    {
        std::lock_guard lock(lock_);
        for (auto &[path, entry] : entries_) entry.sound->Abandon();
        entries_.clear();
        total_ = 0;
    }
    decoders_.Stop();
}

}  // namespace media::gst

// The store of decoded sounds: a file's first start decodes it into memory,
// later starts of the same file play from there with no decoder of their
// own. A file is known by its path and what fstat tells of it (device,
// inode, size, modification and change times): one changed on disk is
// decoded again at its next start. The store holds at most kBound bytes,
// the least recently started sound that no channel plays going first; a
// sound larger than an eighth of that, or one that finds the store full of
// playing sounds, is not stored (it streams).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "decode_queue.h"
#include "ranked_mutex.h"
#include "gst_file.h"
#include "graph_services.h"
#include "sound_decoder.h"
#include "stored_sound.h"

namespace media::gst {

// The largest sound stored, in bytes: SoundStore::kLargest as the library
// ships (gst_output_choice.cpp); tests link a choice of their own, so that
// the streaming road is tried on short files too.
size_t LargestStored();

class SoundStore {
public:
    static constexpr size_t kBound = size_t{64} << 20;
    static constexpr size_t kLargest = kBound / 8;

    // The process's one store.
    static SoundStore &Instance();

    // For a start of `file`, opened from `path`: a source reading its
    // stored sound, decoded now as far as a start needs if it was not
    // stored (the rest is decoded on the store's threads). S_FALSE with no
    // source where the sound is to stream instead, and in `*unstored` the
    // decoder opened for it where that decoder streams (stream_feeder.h;
    // null: through a pipeline); VFW_E_CANNOT_RENDER for a sound of no frames.
    HRESULT Open(const std::string &path, const OpenedFile &file, std::unique_ptr<VoiceSource> *source,
                 std::unique_ptr<SoundDecoder> *unstored);
    // The library ends: decodes under way stop, and every sound is let go
    // (those still playing are freed with their channels).
    void Clear();
    // Bytes held now.
    size_t held() const;

private:
    struct Entry {
        std::shared_ptr<StoredSound> sound;
        uint64_t used = 0;
    };
    class Decode;

    // lock_ held: room for `bytes` more, made by letting unplayed sounds go.
    bool MakeRoom(size_t bytes);
    void Forget(const std::string &path, const StoredSound *sound);
    // Decoded whole: held at its own size from now on.
    void Settle(const std::string &path, StoredSound &sound);

    // Lock order: lock_ is taken alone; no call that waits is made under it.
    // It guards the entries and their total.
    mutable RankedMutex<LockRank::kStore> lock_;
    std::unordered_map<std::string, Entry> entries_;
    size_t total_ = 0;
    uint64_t clock_ = 0;
    DecodeQueue decoders_;
};

}  // namespace media::gst

// A decoder that fills the store: a whole file, front to back, in the
// mixer's format (interleaved stereo float at its rate). libsndfile reads
// what it reads well; the framework decodes the rest.
#pragma once

#include <cstdint>
#include <memory>

#include "gst_file.h"
#include "mixer.h"

namespace media::gst {

// What a first start, stored or streamed, decodes on its caller's thread
// before it returns: the mixer, which takes a period at a time, never
// catches up with the decoder after it.
constexpr int64_t kFirstFrames = kMixFormat.rate / 10;  // 100 ms

class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;

    // Frames of the decoded sound, as the file tells; -1 when it does not.
    virtual int64_t expectedFrames() const = 0;
    // That length is only an estimate (room is taken for the largest sound stored).
    virtual bool estimated() const { return false; }

    enum class Result { kMore, kEnd, kFailed, kChanged };
    // Decodes at most `room` (> 0) frames into `out`; `*frames` is what it
    // wrote (kMore with none: nothing yet, ask again). kChanged: the file is
    // no longer what was opened, and nothing read since is given.
    virtual Result Read(float *out, int64_t room, int64_t *frames) = 0;
};

}  // namespace media::gst

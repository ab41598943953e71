// Whole-file decoding for the store of decoded sounds: libsndfile reads
// the file (WAV, FLAC, Ogg Vorbis, Opus and more), soxr takes it to
// the mixer's rate, and mono is heard on both sides as the framework's
// converter has it. What libsndfile cannot read, or reads short (MPEG
// audio), is left to the framework.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gst_file.h"
#include "sound_decoder.h"

namespace media::gst {

class SndfileDecoder final : public SoundDecoder {
public:
    // Null when libsndfile cannot read the file or it has more than two
    // channels (downmixing is left to the framework). Reads through a
    // descriptor of its own on the same open file, at an offset of its own.
    static std::unique_ptr<SndfileDecoder> Open(const OpenedFile &file);
    ~SndfileDecoder() override;
    SndfileDecoder(const SndfileDecoder &) = delete;
    SndfileDecoder &operator=(const SndfileDecoder &) = delete;

    int64_t expectedFrames() const override { return expected_; }
    Result Read(float *out, int64_t room, int64_t *frames) override;

private:
    SndfileDecoder() = default;
    Result ReadStereo(float *out, int64_t room, int64_t *frames);

    struct Reader;
    std::unique_ptr<Reader> reader_;  // our own descriptor of the open file
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
    FileIdentity identity_;
    soxr_t resampler_ = nullptr;  // null where the file is at the mixer's rate
    int64_t expected_ = -1;
    std::vector<float> read_;     // mono, as read; empty for stereo
    std::vector<float> pending_;  // stereo, not yet resampled; empty without a resampler
    size_t pendingAt_ = 0, pendingFrames_ = 0;  // frames
    bool inputDone_ = false;
};

}  // namespace media::gst

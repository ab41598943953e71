#include "sndfile_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "mixer.h"

namespace media::gst {

namespace {

// Frames read from the file at a time: small enough that a stop or a
// shutdown is seen between two reads at once, large enough to cost little.
constexpr sf_count_t kReadFrames = 4096;

}  // namespace

// libsndfile reads through these, at an offset of our own (pread): the
// descriptor stays ours, whatever libsndfile does on a failed open.
struct SndfileDecoder::Reader {
    int fd = -1;
    sf_count_t at = 0;

    static sf_count_t Length(void *data) {
        struct stat info {};
        return ::fstat(static_cast<Reader *>(data)->fd, &info) == 0 ? info.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void *data) {
        auto *r = static_cast<Reader *>(data);
        const sf_count_t base = whence == SEEK_CUR ? r->at : whence == SEEK_END ? Length(data) : 0;
        if (base < 0 || base + offset < 0) return -1;
        return r->at = base + offset;
    }
    static sf_count_t Read(void *to, sf_count_t bytes, void *data) {
        auto *r = static_cast<Reader *>(data);
        sf_count_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(r->fd, static_cast<char *>(to) + done, static_cast<size_t>(bytes - done), r->at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
            r->at += n;
        }
        return done;
    }
    static sf_count_t Tell(void *data) { return static_cast<Reader *>(data)->at; }
};

std::unique_ptr<SndfileDecoder> SndfileDecoder::Open(const OpenedFile &file) {
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<SndfileDecoder> d(new SndfileDecoder());
    d->reader_ = std::make_unique<Reader>();
    d->reader_->fd = fd;
    d->identity_ = file.identity();
    static SF_VIRTUAL_IO callbacks{Reader::Length, Reader::Seek, Reader::Read, nullptr, Reader::Tell};
    d->file_ = sf_open_virtual(&callbacks, SFM_READ, &d->info_, d->reader_.get());
    if (!d->file_) return nullptr;
    const SF_INFO &info = d->info_;
    if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0) return nullptr;
    // MPEG audio without a length header: libsndfile takes the length its
    // first frames suggest and reads no further. Left to the framework.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return nullptr;
    sf_command(d->file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    if (info.samplerate != kMixFormat.rate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        d->resampler_ = soxr_create(info.samplerate, kMixFormat.rate, 2, &error, &io, &quality, nullptr);
        if (error || !d->resampler_) return nullptr;
    }
    if (info.frames >= 0 && info.frames < std::numeric_limits<int32_t>::max())
        d->expected_ = static_cast<int64_t>((static_cast<double>(info.frames) * kMixFormat.rate + info.samplerate - 1) /
                                            info.samplerate);
    // Stereo at the mixer's rate is read straight into the caller's room;
    // mono is read here first, and what is resampled waits here too.
    if (info.channels == 1) d->read_.resize(static_cast<size_t>(kReadFrames));
    if (d->resampler_) d->pending_.resize(static_cast<size_t>(kReadFrames) * 2);
    return d;
}

SndfileDecoder::~SndfileDecoder() {
    if (resampler_) soxr_delete(resampler_);
    if (file_) sf_close(file_);
    if (reader_) ::close(reader_->fd);
}

// At most `room` frames of the file, as stereo, into `out`; `*frames` is
// what it holds (0 at the end or on a failure).
SndfileDecoder::Result SndfileDecoder::ReadStereo(float *out, int64_t room, int64_t *frames) {
    *frames = 0;
    if (inputDone_) return Result::kEnd;
    const sf_count_t wanted = std::min<sf_count_t>(room, kReadFrames);
    const sf_count_t got = sf_readf_float(file_, info_.channels == 2 ? out : read_.data(), wanted);
    // Read first, then looked at: bytes written before this read show in
    // the identity now, and nothing of theirs is handed on.
    if (identity_.LeftBy(reader_->fd)) return Result::kChanged;
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR) return Result::kFailed;
    if (got == 0) {
        inputDone_ = true;
        return Result::kEnd;
    }
    if (info_.channels == 1)
        for (sf_count_t f = 0; f < got; ++f) out[2 * f] = out[2 * f + 1] = read_[static_cast<size_t>(f)];
    *frames = got;
    return Result::kMore;
}

SndfileDecoder::Result SndfileDecoder::Read(float *out, int64_t room, int64_t *frames) {
    *frames = 0;
    if (room <= 0) return Result::kEnd;
    if (!resampler_) return ReadStereo(out, room, frames);
    for (;;) {
        if (pendingFrames_ == 0 && !inputDone_) {
            int64_t read = 0;
            const Result filled = ReadStereo(pending_.data(), kReadFrames, &read);
            if (filled == Result::kChanged || filled == Result::kFailed) return filled;
            pendingAt_ = 0;
            pendingFrames_ = static_cast<size_t>(read);
        }
        size_t used = 0, made = 0;
        // With no input left, what the filter still holds is flushed out.
        const float *in = pendingFrames_ > 0 ? pending_.data() + pendingAt_ * 2 : nullptr;
        if (soxr_process(resampler_, in, pendingFrames_, &used, out, static_cast<size_t>(room), &made) != nullptr)
            return Result::kFailed;
        pendingAt_ += used;
        pendingFrames_ -= used;
        if (made > 0) {
            *frames = static_cast<int64_t>(made);
            return Result::kMore;
        }
        if (!in) return Result::kEnd;
    }
}

}  // namespace media::gst

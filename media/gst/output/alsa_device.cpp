#include "alsa_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace media::gst {

namespace {

// Asked for 5 ms at a time like the server stream, holding 10 ms ahead of
// the ear: through a server's plugin (which holds its own share), 15 ms
// came out 1.23 x the server stream's call to ear and 10 ms 0.8 x, with no
// gap under full load in five runs on either server.
constexpr unsigned kBufferUs = 10000;
constexpr unsigned kPeriodUs = 5000;

// Configures an opened device; false when it cannot play `rate` x `channels` in `format`.
bool Configure(snd_pcm_t *pcm, snd_pcm_format_t format, int rate, int channels, snd_pcm_uframes_t &period) {
    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned exact = static_cast<unsigned>(rate);
    unsigned buffer = kBufferUs, periodUs = kPeriodUs;
    int dir = 0;
    if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, format) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(channels)) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, exact, 0) < 0 ||
        snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) < 0 ||
        snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir) < 0 || snd_pcm_hw_params(pcm, hw) < 0)
        return false;
    snd_pcm_uframes_t bufferFrames = 0;
    if (snd_pcm_hw_params_get_period_size(hw, &period, &dir) < 0 || snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames) < 0)
        return false;
    snd_pcm_sw_params_t *sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Plays once a period is written: a start is heard without filling the buffer first.
    return snd_pcm_sw_params_current(pcm, sw) >= 0 && snd_pcm_sw_params_set_avail_min(pcm, sw, period) >= 0 &&
           snd_pcm_sw_params_set_start_threshold(pcm, sw, period) >= 0 && snd_pcm_sw_params(pcm, sw) >= 0 &&
           snd_pcm_prepare(pcm) >= 0;
}

}  // namespace

bool AlsaDevice::Open(int rate, int channels) {
    Close();
    for (const snd_pcm_format_t format : {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S16}) {
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return false;
        }
        if (Configure(pcm_, format, rate, channels, period_)) {
            float_ = format == SND_PCM_FORMAT_FLOAT;
            channels_ = channels;
            shorts_.assign(float_ ? 0 : period_ * 4 * static_cast<size_t>(channels), 0);
            underruns_ = 0;
            return true;
        }
        Close();
    }
    return false;
}

void AlsaDevice::Close() {
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

AlsaDevice::Result AlsaDevice::Recover(int error) {
    // An underrun, or a device suspended and back: what it held is gone, it plays on.
    if ((error == -EPIPE || error == -ESTRPIPE || error == -EINTR) && snd_pcm_recover(pcm_, error, 1) >= 0) {
        if (error != -EINTR) ++underruns_;
        return Result::kDone;
    }
    return Result::kLost;
}

AlsaDevice::Result AlsaDevice::Wait(int ms) {
    const int ready = snd_pcm_wait(pcm_, ms);
    if (ready < 0) return Recover(ready);
    return ready > 0 ? Result::kDone : Result::kBusy;
}

int64_t AlsaDevice::Room() {
    snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
    if (room < 0) {
        if (Recover(static_cast<int>(room)) == Result::kLost) return -1;
        room = snd_pcm_avail_update(pcm_);
        if (room < 0) return -1;
    }
    return room;
}

AlsaDevice::Result AlsaDevice::Write(const float *samples, int frames, int &taken) {
    taken = 0;
    const void *data = samples;
    if (!float_) {
        frames = std::min(frames, static_cast<int>(shorts_.size()) / channels_);
        for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels_); ++i)
            shorts_[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        data = shorts_.data();
    }
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
    if (written >= 0) {
        taken = static_cast<int>(written);
        return Result::kDone;
    }
    if (written == -EAGAIN) return Result::kBusy;
    // Recovered from an underrun: the same frames are written again next.
    return Recover(static_cast<int>(written)) == Result::kLost ? Result::kLost : Result::kBusy;
}

int64_t AlsaDevice::Queued() {
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm_, &queued) < 0) return -1;
    return std::max<snd_pcm_sframes_t>(queued, 0);
}

}  // namespace media::gst

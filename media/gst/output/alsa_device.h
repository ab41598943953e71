// ALSA's default playback device, opened non-blocking in the mixer's format
// with a period like the server stream's and a buffer shorter than its
// (the plugin of a server behind it holds a share of its own). Every call here
// returns within a bound except opening and closing, which a plugin's
// server may hold up: only the ALSA stream's own thread makes them.
#pragma once

// Inside extern "C": some of ALSA's declarations (snd_lib_error_set_local)
// lack the C linkage its other headers give.
extern "C" {
#include <alsa/asoundlib.h>
}

#include <cstdint>
#include <vector>

namespace media::gst {

class AlsaDevice {
public:
    AlsaDevice() = default;
    ~AlsaDevice() { Close(); }
    AlsaDevice(const AlsaDevice &) = delete;
    AlsaDevice &operator=(const AlsaDevice &) = delete;

    // Opens "default" at `rate`, `channels`, 32-bit float or else 16-bit.
    bool Open(int rate, int channels);
    void Close();
    bool open() const { return pcm_ != nullptr; }
    // Frames it asks for at a time.
    int period() const { return static_cast<int>(period_); }

    // What a call tells of the device.
    enum class Result { kDone, kBusy, kLost };
    // Waits up to `ms` for room of a period; kLost when the device failed.
    Result Wait(int ms);
    // Frames it takes now without waiting (0 when none), or -1 once it failed.
    int64_t Room();
    // Writes as much of `frames` frames of float as it takes now; `taken`
    // says how many. kBusy when it took none (full, or an underrun just
    // recovered); kLost when the device failed.
    Result Write(const float *samples, int frames, int &taken);
    // Frames written but not yet played, or -1 when it cannot tell.
    int64_t Queued();
    // Times an underrun was recovered since opening.
    uint64_t underruns() const { return underruns_; }

private:
    Result Recover(int error);

    snd_pcm_t *pcm_ = nullptr;
    bool float_ = true;
    int channels_ = 2;
    snd_pcm_uframes_t period_ = 0;
    uint64_t underruns_ = 0;
    std::vector<int16_t> shorts_;  // the device's samples when it takes no float
};

}  // namespace media::gst

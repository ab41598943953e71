// The library as just loaded, playing through the GStreamer adapter into a
// capturing output, with sound files made for the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "channel_table.h"
#include "output_choice.h"
#include "chanplay.h"
#include "gst_capture.h"
#include "load_state.h"
#include "poll_until.h"
#include "sound_files.h"
#include "watchdog.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Generous: a hang becomes a failure, a slow machine does not.
constexpr Seconds kEndLimit{10.0};

// Whether m_GetState(channel) stopped answering 1 within `limit`, and after how long.
inline testwait::Waited PlayingFor(int32_t channel, Seconds limit = kEndLimit) {
    return testwait::PollUntil("channel " + std::to_string(channel) + " ended", limit,
                               [channel] { return m_GetState(channel) != 1; });
}

// Root mean square of one channel's samples in [from, to) seconds.
inline double Rms(const media::gst::CaptureOutput::Stream &s, double from, double to, int channel = 0) {
    if (s.rate <= 0 || s.channels <= 0) return 0.0;
    const size_t frames = s.samples.size() / static_cast<size_t>(s.channels);
    const auto first = std::min(frames, static_cast<size_t>(from * s.rate));
    const auto last = std::min(frames, static_cast<size_t>(to * s.rate));
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) {
        const double x = s.samples[i * static_cast<size_t>(s.channels) + static_cast<size_t>(channel)];
        sum += x * x;
    }
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

// Whether stream `index` of `capture` was given back within `limit`: a
// stopped sound fades out before its pipeline goes.
inline testwait::Waited ReleasedWithin(const media::gst::CaptureOutput &capture, size_t index,
                                       Seconds limit = Seconds(1.0)) {
    return testwait::PollUntil("stream " + std::to_string(index) + " given back", limit,
                               [&] { return capture.stream(index).released; });
}

inline double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

inline double SecondsOf(const media::gst::CaptureOutput::Stream &s) {
    return s.rate > 0 && s.channels > 0 ? static_cast<double>(s.samples.size()) / s.channels / s.rate : 0.0;
}

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::gst::SetOutput(*capture);
        ResetToLoadState();
        m_Init();
    }

    void TearDown() override {
        m_Dispose();
        media::gst::SetOutput(nullptr);
    }

    static std::wstring Wide(const std::filesystem::path &p) { return p.wstring(); }
    int32_t Play(const std::filesystem::path &p, int32_t step = 16) { return m_Play(Wide(p).c_str(), step, 0); }

    // A tone file that plays for `seconds`.
    std::filesystem::path ToneFile(double seconds) {
        Tone tone;
        tone.seconds = seconds;
        return folder.Wav("tone-" + std::to_string(seconds) + ".wav", WavEncoding::kS16, tone);
    }

    std::shared_ptr<media::gst::CaptureOutput> capture = std::make_shared<media::gst::CaptureOutput>();
    SoundFolder folder;
};

// The library on an output each test chooses, each call that could hang
// under a watchdog, so that a hang ends the test with its name.
class WatchedTest : public ::testing::Test {
protected:
    void TearDown() override {
        watchdog.Arm("m_Dispose", Seconds(30));
        m_Dispose();
        watchdog.Disarm();
        media::gst::SetOutput(nullptr);
    }

    int32_t Play(const std::filesystem::path &file) {
        watchdog.Arm("m_Play", Seconds(30));
        const int32_t c = m_Play(file.wstring().c_str(), 16, 0);
        watchdog.Disarm();
        return c;
    }

    SoundFolder folder;
    Watchdog watchdog;
};

}  // namespace e2e

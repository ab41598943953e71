// The library on its system output, through a private sound server that the
// test starts, stops, freezes and records.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "channel_table.h"
#include "output_choice.h"
#include "chanplay.h"
#include "gst_output.h"
#include "load_state.h"
#include "process_entries.h"
#include "poll_until.h"
#include "sound_files.h"
#include "sound_server.h"
#include "watchdog.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
constexpr int kRate = soundserver::Server::kRate;

inline long Samples(double seconds) { return static_cast<long>(seconds * kRate); }
inline double Db(double ratio) { return 20.0 * std::log10(ratio); }
// The level the volume law gives a step, in dB.
inline double LawDb(int32_t step) { return 50.0 * std::log10(step / 16.0); }

class ServerTest : public ::testing::Test {
public:
    // Whether the fixture starts the server before m_Init.
    virtual bool ServerAtInit() const { return true; }

    void SetUp() override {
        if (ServerAtInit()) {
            ASSERT_TRUE(server.Start()) << "the private sound server did not start";
        }
        media::gst::SetOutput(nullptr);
        ResetToLoadState();
        m_Init();
    }

    void TearDown() override {
        watchdog.Arm("m_Dispose", Seconds(5));
        m_Dispose();
        watchdog.Disarm();
    }

    int32_t Play(const std::filesystem::path &p, int32_t step = 16) {
        watchdog.Arm("m_Play", Seconds(6));
        const int32_t c = m_Play(p.wstring().c_str(), step, 0);
        watchdog.Disarm();
        return c;
    }

    // A server that came (back) up is used within two seconds, the stream
    // opened again in the background: true once a silent start plays there
    // (stopped again), false after three times that.
    testwait::Waited StartsPlayAgain(Seconds limit = Seconds(6)) {
        const auto probe = Sine(0.2);
        auto played = testwait::PollUntil("a silent start that plays", limit, [&] {
            const int32_t c = Play(probe, CHANPLAY_STEP_SILENT);
            if (c < 0) return false;
            m_Stop(c);
            return true;
        }, std::chrono::milliseconds(50));
        if (played) std::printf("starts played again after %.2f s\n", played.took.count());
        return played;
    }

    std::filesystem::path Sine(double seconds, double frequency = 440.0, double amplitude = 0.5) {
        Tone tone;
        tone.rate = kRate;
        tone.seconds = seconds;
        tone.frequency = frequency;
        tone.amplitude = amplitude;
        return folder.Wav("sine-" + std::to_string(seconds) + "-" + std::to_string(frequency) + "-" +
                              std::to_string(amplitude) + ".wav",
                          WavEncoding::kF32, tone);
    }

    soundserver::Server server;  // first: its environment is in place before the library looks for outputs
    SoundFolder folder;
    Watchdog watchdog;
};

}  // namespace e2e

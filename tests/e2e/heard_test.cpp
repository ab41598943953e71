// What a listener hears through the sound server: levels from the first
// sample, changes and stops heard promptly, eight sounds mixed, kept
// pipelines reused on the system output.
#include "built_elements.h"
#include "output_choice.h"
#include "server_fixture.h"

namespace e2e {
namespace {

using HeardTest = ServerTest;

// Below the quietest step's level (-60 dB of a 0.5 sine), above digital silence.
constexpr float kAudible = 1e-5f;

struct Heard {
    std::vector<float> samples;
    long onset = -1;  // first sample of the sound
};

// Records while `act` runs, then `tail` seconds more.
template <class Act>
Heard Listen(soundserver::Server &server, Act act, double tail = 0.2) {
    auto recording = server.Record();
    EXPECT_TRUE(recording) << "could not record the server";
    if (!recording) return {};
    act();
    std::this_thread::sleep_for(Seconds(tail));
    Heard heard{recording->samplesUntilNow()};
    heard.onset = soundserver::FirstAbove(heard.samples, kAudible);
    return heard;
}

// The level at the start against the level once settled, and the settled
// level itself, for each step; 16 is the reference.
class OnsetTest : public HeardTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OnsetTest, TheFirstTwentyMillisecondsAreAtTheSteadyLevel) {
    const int32_t step = GetParam();
    const auto file = Sine(0.6);
    double reference = 0.0;
    for (int32_t s : {16, step}) {
        const Heard heard = Listen(server, [&] {
            ASSERT_GE(Play(file, s), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            m_Stop(kAllChannels);
        });
        ASSERT_GE(heard.onset, 0) << "step " << s << " was not heard";
        const double onset = soundserver::Rms(heard.samples, heard.onset, heard.onset + Samples(0.02));
        const double steady = soundserver::Rms(heard.samples, heard.onset + Samples(0.2), heard.onset + Samples(0.45));
        ASSERT_GT(steady, 0.0);
        std::printf("step %d: onset %+.2f dB against steady\n", s, Db(onset / steady));
        EXPECT_NEAR(Db(onset / steady), 0.0, 0.5) << "step " << s << ": onset against steady level";
        if (s == 16) {
            reference = steady;
        } else {
            EXPECT_NEAR(Db(steady / reference), LawDb(s), 0.2) << "step " << s << " against step 16";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, OnsetTest, ::testing::Values(16, 8, 3, 1),
                         [](const auto &p) { return "Step" + std::to_string(p.param); });

TEST_F(HeardTest, SilentStepsAreSilentFromTheFirstSample) {
    const auto file = Sine(0.4);
    for (int32_t step : {100, -1}) {
        const Heard heard = Listen(server, [&] {
            ASSERT_GE(Play(file, step), 0);
            EXPECT_EQ(m_GetState(kAllChannels), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            m_Stop(kAllChannels);
        });
        EXPECT_EQ(heard.onset, -1) << "step " << step << " was heard";
    }
}

// When a change made `after` the start reaches the listener, counted from
// the start as heard; the sound's own onset stands for m_Play's return.
struct Change {
    double heardAfter = -1.0;  // seconds from the call until the recording shows it
    Heard heard;
};

template <class Act>
Change Measure(HeardTest &test, soundserver::Server &server, const std::filesystem::path &file, Act act,
               float below) {
    Change change;
    Clock::time_point played, acted;
    change.heard = Listen(server, [&] {
        ASSERT_GE(test.Play(file, 16), 0);
        played = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        acted = Clock::now();
        act();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    const auto &s = change.heard.samples;
    if (change.heard.onset < 0) return change;
    // The first 2.5 ms window after the call whose level fell below `below`.
    const long window = Samples(0.0025);
    const long from = change.heard.onset + Samples(Seconds(acted - played).count()) - window;
    for (long at = std::max(from, change.heard.onset); at + window < static_cast<long>(s.size()); at += window / 5) {
        if (soundserver::Rms(s, at, at + window) < below) {
            change.heardAfter = static_cast<double>(at - change.heard.onset) / kRate - Seconds(acted - played).count();
            break;
        }
    }
    return change;
}

TEST_F(HeardTest, AVolumeChangeIsHeardPromptly) {
    const auto file = Sine(1.0);
    // Step 3 is 36 dB down: the level has fallen 20 dB once the change is heard.
    const Change change = Measure(*this, server, file, [] { EXPECT_EQ(m_Volume(0, 3), 0); }, 0.5f / std::sqrt(2.0f) / 10);
    ASSERT_GE(change.heard.onset, 0);
    ASSERT_GE(change.heardAfter, 0.0) << "the change was never heard";
    EXPECT_LT(change.heardAfter, 0.060);
    std::printf("volume change heard after %.1f ms\n", change.heardAfter * 1000);
}

TEST_F(HeardTest, AStopIsSilentPromptly) {
    const auto file = Sine(1.0);
    const Change change = Measure(*this, server, file, [] { EXPECT_EQ(m_Stop(0), 0); }, kAudible);
    ASSERT_GE(change.heard.onset, 0);
    ASSERT_GE(change.heardAfter, 0.0) << "the sound went on after the stop";
    // What the output holds, the fade-out and a margin.
    EXPECT_LT(change.heardAfter, 0.080);
    EXPECT_EQ(soundserver::FirstAbove(change.heard.samples, kAudible,
                                      change.heard.onset + Samples(0.3 + change.heardAfter + 0.01)),
              -1)
        << "sound again after the stop";
    std::printf("stop silent after %.1f ms\n", change.heardAfter * 1000);
}

TEST_F(HeardTest, EightChannelsAreHeardMixed) {
    std::vector<std::filesystem::path> files;
    for (int c = 0; c < kChannelCount; ++c) files.push_back(Sine(1.5, 300.0 + 100.0 * c, 0.1));
    Clock::time_point first, last;
    const Heard heard = Listen(server, [&] {
        for (int c = 0; c < kChannelCount; ++c) {
            ASSERT_EQ(Play(files[static_cast<size_t>(c)]), c);
            (c == 0 ? first : last) = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        m_Stop(kAllChannels);
    });
    ASSERT_GE(heard.onset, 0);
    // A window where all eight play: after the last start, before the stop.
    const long from = heard.onset + Samples(Seconds(last - first).count() + 0.05), to = from + Samples(0.4);
    for (int c = 0; c < kChannelCount; ++c) {
        const double f = 300.0 + 100.0 * c;
        EXPECT_NEAR(Db(soundserver::Tone(heard.samples, from, to, f, kRate) / 0.1), 0.0, 1.0) << f << " Hz";
    }
    EXPECT_LT(soundserver::Tone(heard.samples, from, to, 1250.0, kRate), 0.001) << "a tone nobody played";
}

TEST(HeardKeptTest, TheSystemOutputReusesItsPipelines) {
    media::gst::StreamEverySound streamed;  // short files, which the store would hold
    soundserver::Server server;
    ASSERT_TRUE(server.Start());
    media::gst::SetOutput(nullptr);
    ResetToLoadState();
    ElementsBuilt();  // counting from here
    m_Init();
    SoundFolder folder;
    Tone tone;
    tone.seconds = 0.3;
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, tone);
    const BuiltElements before = ElementsBuilt();  // m_Init opened the output's one stream
    for (int i = 0; i < 6; ++i) {
        const int32_t c = m_Play(file.wstring().c_str(), 16, 0);
        ASSERT_GE(c, 0) << "start " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_Stop(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the fade-out ends
    }
    const BuiltElements after = ElementsBuilt();
    EXPECT_EQ(after.pipelines - before.pipelines, 1) << "one pipeline, kept across the starts";
    EXPECT_EQ(after.sinks - before.sinks, 0) << "no sink per start: the one stream opened at m_Init serves them";
    m_Dispose();
}

}  // namespace
}  // namespace e2e

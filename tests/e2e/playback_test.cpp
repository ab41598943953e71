// Files played through the six functions on the GStreamer adapter.
#include <vector>

#include "e2e_fixture.h"
#include "null_stream.h"
#include "output_choice.h"

namespace e2e {
namespace {

using PlaybackTest = E2eTest;

// The 2 s file outlasts the checks, so each start finds the earlier channels still playing and has
// to take the next one.
TEST_F(PlaybackTest, StartsGoRoundRobinFromLoad) {
    const auto file = ToneFile(2.0);
    EXPECT_EQ(Play(file), 0);
    EXPECT_EQ(Play(file), 1);
    EXPECT_EQ(Play(file), 2);
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(m_GetState(c), 1) << "channel " << c;
}

TEST_F(PlaybackTest, AFilePlaysThenEndsCloseToItsDuration) {
    const int32_t c = Play(ToneFile(0.5));
    ASSERT_EQ(c, 0);
    EXPECT_EQ(m_GetState(c), 1);
    // PlayingFor is called only once m_Play has returned, so part of the 0.5 s may already have
    // gone by; hence a lower bound of 0.45 s. The upper one leaves room for a slow machine.
    const auto played = PlayingFor(c);
    ASSERT_TRUE(played) << played;
    EXPECT_GT(played.took.count(), 0.45);
    EXPECT_LT(played.took.count(), 1.5);
    EXPECT_EQ(m_GetState(c), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);

    // The capture counts samples instead of elapsed time, so the length can be held to 5 ms here,
    // far tighter than the bounds on `took`.
    const auto heard = capture->stream(0);
    EXPECT_NEAR(SecondsOf(heard), 0.5, 0.005);
    EXPECT_FALSE(heard.released) << "an ended channel stays occupied until stopped or reclaimed";
    // Stopping an ended channel still gives 0, and its stream must be released by the time the
    // call returns: nothing is left to fade out, so the next line checks without waiting.
    ASSERT_EQ(m_Stop(c), 0);
    EXPECT_TRUE(capture->stream(0).released);
}

// Every output renders at the clock's pace. The system's own is heard
// through a sound server in the server tests.
struct OutputCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    // A plain function pointer, so the table's lambdas may capture nothing. The output is made
    // when the test calls it, not while the table is initialised.
    std::shared_ptr<media::gst::Output> (*make)();
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing parameter is printed as raw bytes.
void PrintTo(const OutputCase &c, std::ostream *out) { *out << c.name; }

class OutputTest : public E2eTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTest, PlaysInRealTime) {
    // Has to come before Play, so that the start uses the output under test.
    media::gst::SetOutput(GetParam().make());
    Tone quiet;
    quiet.seconds = 0.4;
    quiet.amplitude = 0.0;
    const int32_t c = Play(folder.Wav("quiet.wav", WavEncoding::kS16, quiet));
    ASSERT_EQ(c, 0);
    const auto played = PlayingFor(c);
    ASSERT_TRUE(played) << played;
    EXPECT_GT(played.took.count(), 0.35);
    EXPECT_LT(played.took.count(), 1.4);
}

// A lambda converts to `make` only if its return type matches exactly, which is why Capture names
// the base Output type.
const OutputCase kOutputs[] = {
    {"Silent", [] { return media::gst::SilentOutput(); }},
    {"Capture", []() -> std::shared_ptr<media::gst::Output> { return media::gst::CaptureOutput(); }},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTest, ::testing::ValuesIn(kOutputs),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(PlaybackTest, EightPlayTogetherAndANinthIsRefused) {
    // Long enough that the first channel is still playing when the ninth start comes; had one
    // ended, that start would reclaim it instead of giving -1.
    const auto file = ToneFile(3.0);
    for (int32_t c = 0; c < kChannelCount; ++c) ASSERT_EQ(Play(file), c);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_EQ(m_GetState(c), 1) << "channel " << c;
    EXPECT_EQ(Play(file), -1);
    EXPECT_EQ(capture->streamCount(), 8u) << "the refused start built nothing";
    EXPECT_EQ(m_GetState(kAllChannels), 1);

    ASSERT_EQ(m_Stop(kAllChannels), 0);
    EXPECT_EQ(m_GetState(kAllChannels), 0);
    // These channels were stopped while playing, so their streams may outlive the call by a short
    // fade-out; the check therefore waits for each release.
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(ReleasedWithin(*capture, i)) << "stream " << i;
}

TEST_F(PlaybackTest, AFinishedChannelIsReclaimed) {
    const auto longFile = ToneFile(3.0);
    // Only channel 3 gets the short file: it ends after 0.2 s while the 3 s files around it keep
    // their channels busy.
    for (int32_t c = 0; c < kChannelCount; ++c) ASSERT_EQ(Play(c == 3 ? ToneFile(0.2) : longFile), c);
    ASSERT_TRUE(PlayingFor(3));
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    EXPECT_FALSE(capture->stream(3).released);

    EXPECT_EQ(Play(longFile), 3);
    // Streams are numbered by the order of their starts, not by channel. Number 3 is the ended
    // sound, and the start that took over channel 3 has number 8.
    EXPECT_TRUE(capture->stream(3).released);
    EXPECT_EQ(m_GetState(3), 1);
    for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) EXPECT_FALSE(capture->stream(i).released) << "stream " << i;
}

TEST_F(PlaybackTest, StoppingOneChannelSilencesOnlyThatOne) {
    const auto file = ToneFile(3.0);
    for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Play(file), c);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Read before the stop, so channel 1 may render a little more before m_Stop takes effect; the
    // 0.1 s allowed below covers that as well as the fade.
    const double stoppedAt = SecondsOf(capture->stream(1));
    ASSERT_EQ(m_Stop(1), 0);
    EXPECT_EQ(m_GetState(1), 0);
    ASSERT_TRUE(ReleasedWithin(*capture, 1));
    // A copy taken after the release, to be compared with a fresh look 100 ms later: the count for
    // channel 1 must stand still while that of channel 0 grows.
    const auto stopped = capture->stream(1);
    const size_t others = capture->stream(0).samples.size();
    // A short fade-out, then nothing.
    EXPECT_LT(SecondsOf(stopped), stoppedAt + 0.1);
    // Exactly zero, not merely quiet: if the stop came at 0.10 s, every sample from 0.13 s on must
    // be silent.
    EXPECT_EQ(Rms(stopped, stoppedAt + 0.03, SecondsOf(stopped)), 0.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(capture->stream(1).samples.size(), stopped.samples.size());
    EXPECT_GT(capture->stream(0).samples.size(), others) << "channel 0 should still be rendering";
    EXPECT_EQ(m_GetState(0), 1);
    EXPECT_EQ(m_GetState(2), 1);
    EXPECT_EQ(m_Stop(1), 0) << "stopping a free channel";
}

// Each format's file: the tone it should sound as, and how long.
struct FormatCase {
    const char *name;
    std::filesystem::path (*make)(const SoundFolder &);
    double seconds;    // what should be heard
    double tolerance;  // codecs pad or trim a little
};

// Sets only what the format cases vary. Amplitude and frequency keep Tone's defaults, and the
// level checks below count on an amplitude of 0.5.
Tone ToneOf(int rate, int channels, double seconds, int extraFrames = 0) {
    Tone t;
    t.rate = rate;
    t.channels = channels;
    t.seconds = seconds;
    t.extraFrames = extraFrames;
    return t;
}

const FormatCase kFormats[] = {
    {"Wav8BitMonoOddLength",
     [](const SoundFolder &f) { return f.Wav("u8.wav", WavEncoding::kU8, ToneOf(8000, 1, 0.3, 1)); }, 0.3, 0.002},
    {"Wav16BitStereo",
     [](const SoundFolder &f) { return f.Wav("s16.wav", WavEncoding::kS16, ToneOf(44100, 2, 0.3)); }, 0.3, 0.002},
    {"Wav24Bit", [](const SoundFolder &f) { return f.Wav("s24.wav", WavEncoding::kS24, ToneOf(48000, 1, 0.3)); },
     0.3, 0.002},
    {"WavFloat", [](const SoundFolder &f) { return f.Wav("f32.wav", WavEncoding::kF32, ToneOf(22050, 2, 0.3)); },
     0.3, 0.002},
    {"WavALaw", [](const SoundFolder &f) { return f.Wav("alaw.wav", WavEncoding::kALaw, ToneOf(8000, 1, 0.3)); },
     0.3, 0.002},
    {"WavMuLaw",
     [](const SoundFolder &f) { return f.Wav("mulaw.wav", WavEncoding::kMuLaw, ToneOf(8000, 1, 0.3)); }, 0.3,
     0.002},
    {"OggVorbis", [](const SoundFolder &f) { return f.Encoded("v.ogg", Codec::kVorbis, ToneOf(44100, 2, 0.4)); },
     0.4, 0.03},
    {"Opus", [](const SoundFolder &f) { return f.Encoded("o.opus", Codec::kOpus, ToneOf(48000, 1, 0.4)); }, 0.4,
     0.03},
    {"Flac", [](const SoundFolder &f) { return f.Encoded("f.flac", Codec::kFlac, ToneOf(44100, 1, 0.4)); }, 0.4,
     0.002},
    {"Mp3WithoutHeader",
     [](const SoundFolder &f) { return f.Encoded("m.mp3", Codec::kMp3, ToneOf(44100, 1, 0.4)); }, 0.4, 0.06},
    // Cut in half: it must end, early, rather than play on to its announced duration.
    {"FlacTruncated",
     [](const SoundFolder &f) {
         // Half the bytes of 0.8 s of sound give about 0.4 s, though not exactly, hence the wide
         // tolerance. Anything from 0.25 to 0.55 s passes, well short of the full length.
         return f.Truncated("cut.flac", f.Encoded("whole.flac", Codec::kFlac, ToneOf(44100, 1, 0.8)), 0.5);
     },
     0.4, 0.15},
};

void PrintTo(const FormatCase &format, std::ostream *out) { *out << format.name; }

class FormatTest : public E2eTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, PlaysToItsEnd) {
    const FormatCase &format = GetParam();
    const auto file = format.make(folder);
    ASSERT_FALSE(file.empty()) << "could not make the file";
    const int32_t c = Play(file);
    ASSERT_EQ(c, 0);
    EXPECT_EQ(m_GetState(c), 1);
    const auto played = PlayingFor(c);
    ASSERT_TRUE(played) << played;

    const auto heard = capture->stream(0);
    EXPECT_NEAR(SecondsOf(heard), format.seconds, format.tolerance);
    // Compares elapsed time with the sound rendered: a channel that reads ended while samples are
    // still to come fails here, even if the capture is complete later.
    EXPECT_GT(played.took.count(), SecondsOf(heard) - 0.05) << "ended before its sound was rendered";
    // The tone's level, away from codec start-up and the cut.
    const double expected = 0.5 / std::sqrt(2.0);
    // A sine of amplitude 0.5 has an RMS of about 0.354, and 1 dB either way allows roughly 0.315
    // to 0.397. The window ends at 0.25 s, inside even the 0.3 s files.
    EXPECT_NEAR(Decibels(Rms(heard, 0.1, 0.25) / expected), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto &param) { return std::string(param.param.name); });

// Files of about 50 ms, whose end comes within the first few buffers, close
// to the start itself. Whether a start meets its end early varies from start
// to start, so each file is started many times.
const FormatCase kShortFormats[] = {
    {"ShortWav8Bit", [](const SoundFolder &f) { return f.Wav("u8s.wav", WavEncoding::kU8, ToneOf(8000, 1, 0.05)); },
     0.05, 0.002},
    {"ShortWav16Bit",
     [](const SoundFolder &f) { return f.Wav("s16s.wav", WavEncoding::kS16, ToneOf(44100, 2, 0.05)); }, 0.05, 0.002},
    {"ShortWav24Bit",
     [](const SoundFolder &f) { return f.Wav("s24s.wav", WavEncoding::kS24, ToneOf(48000, 1, 0.05)); }, 0.05, 0.002},
    {"ShortWavFloat",
     [](const SoundFolder &f) { return f.Wav("f32s.wav", WavEncoding::kF32, ToneOf(22050, 2, 0.05)); }, 0.05, 0.002},
    {"ShortWavALaw",
     [](const SoundFolder &f) { return f.Wav("alaws.wav", WavEncoding::kALaw, ToneOf(8000, 1, 0.05)); }, 0.05, 0.002},
    {"ShortWavMuLaw",
     [](const SoundFolder &f) { return f.Wav("mulaws.wav", WavEncoding::kMuLaw, ToneOf(8000, 1, 0.05)); }, 0.05,
     0.002},
    {"ShortOggVorbis",
     [](const SoundFolder &f) { return f.Encoded("vs.ogg", Codec::kVorbis, ToneOf(44100, 1, 0.05)); }, 0.05, 0.03},
    {"ShortOpus", [](const SoundFolder &f) { return f.Encoded("os.opus", Codec::kOpus, ToneOf(48000, 1, 0.05)); },
     0.05, 0.03},
    {"ShortFlac", [](const SoundFolder &f) { return f.Encoded("fs.flac", Codec::kFlac, ToneOf(44100, 1, 0.05)); },
     0.05, 0.002},
    {"ShortMp3", [](const SoundFolder &f) { return f.Encoded("ms.mp3", Codec::kMp3, ToneOf(44100, 1, 0.05)); },
     0.05, 0.06},
};

// A suite of its own, because an instantiation runs every TEST_P of its fixture: under FormatTest
// these 50 ms files would also meet a level check that begins at 0.1 s.
class ShortFormatTest : public E2eTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ShortFormatTest, EveryStartPlaysToItsEnd) {
    constexpr int kStarts = 24;
    const FormatCase &format = GetParam();
    const auto file = format.make(folder);
    ASSERT_FALSE(file.empty()) << "could not make the file";
    for (int i = 0; i < kStarts; ++i) {
        const int32_t c = Play(file);
        // Any channel will do, since successive starts move on through the channels even when the
        // earlier ones are free.
        ASSERT_TRUE(IsChannel(c)) << "start " << i << " gave " << c;
        ASSERT_TRUE(PlayingFor(c)) << "start " << i;
        ASSERT_EQ(m_Stop(c), 0);
    }
    // One stream for each start, released ones included, so the index below is the number of the
    // start.
    ASSERT_EQ(capture->streamCount(), static_cast<size_t>(kStarts));
    for (size_t i = 0; i < capture->streamCount(); ++i) {
        const auto heard = capture->stream(i);
        EXPECT_NEAR(SecondsOf(heard), format.seconds, format.tolerance) << "start " << i;
        // A quarter of the tone's RMS, about 0.088, is enough: codec start-up and padding can take
        // up much of a 50 ms file, so the 1 dB check would be too strict.
        EXPECT_GT(Rms(heard, 0.0, format.seconds), 0.5 / std::sqrt(2.0) / 4) << "start " << i << ": not the tone";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ShortFormatTest, ::testing::ValuesIn(kShortFormats),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// What the mixer took from a channel is the file's sound, sample for
// sample: no piece skipped or given twice where one buffer meets the next.
TEST_F(E2eTest, TheMixTakesEverySampleOnceInOrder) {
    Tone tone;
    // The same rate as the capture, as asserted below, so that frames can be compared one for one.
    tone.rate = 48000;
    tone.seconds = 0.6;
    tone.frequency = 440.0;
    const auto file = folder.Wav("sine.wav", WavEncoding::kF32, tone);
    // The steepest step between neighbouring samples of this sine: 2 pi * 440 / 48000 is about
    // 0.058 of the amplitude. A skipped or repeated piece generally breaks the phase and shows as
    // a larger step.
    const double ownStep = tone.amplitude * 2.0 * M_PI * tone.frequency / tone.rate;
    // On a new pipeline, stopped while it plays (it fades out); then to
    // their ends on the kept one, which must hold nothing of the first.
    for (size_t start = 0; start < 3; ++start) {
        const int32_t c = Play(file);
        ASSERT_TRUE(IsChannel(c));
        if (start == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else {
            ASSERT_TRUE(PlayingFor(c));
        }
        ASSERT_EQ(m_Stop(c), 0);
        // Lets the fade-out of the first start reach the capture before its samples are copied.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto heard = capture->stream(start);
        ASSERT_EQ(heard.rate, 48000);
        const size_t frames = heard.samples.size() / static_cast<size_t>(heard.channels);
        if (start > 0) {
            // 0.6 s is 28800 frames. The first start is left out, as its length depends on when
            // the stop landed.
            EXPECT_NEAR(static_cast<double>(frames), 0.6 * 48000, 2.0) << "start " << start;
        }
        // The first sample counts as a step up from silence, so a sound that begins partway
        // through the wave is caught too.
        double largest = std::fabs(heard.samples[0]);
        size_t at = 0;
        for (size_t i = 1; i < frames; ++i) {
            // Samples are interleaved, so stepping by the channel count compares the first channel
            // with itself.
            const double step = std::fabs(heard.samples[i * heard.channels] - heard.samples[(i - 1) * heard.channels]);
            if (step > largest) largest = step, at = i;
        }
        // The half as much again leaves room for rounding and the fade, while a jump in the wave
        // stands out.
        EXPECT_LE(largest, 1.5 * ownStep) << "start " << start << ", at frame " << at;
    }
}

}  // namespace
}  // namespace e2e

// The store of decoded sounds: a file decoded once is played again from
// memory with nothing made for it, a file changed on disk is decoded again,
// the bound holds, and a stop or m_Dispose ends a decode under way.

#include <filesystem>
#include <optional>

#include "built_elements.h"
#include "e2e_fixture.h"
#include "process_entries.h"
#include "output_choice.h"
#include "sound_store.h"
#include "stream_feeder.h"

namespace e2e {
namespace {

using StoreTest = E2eTest;
using media::gst::SoundStore;
using media::gst::StreamFeeder;


double SecondsOfStream(const media::gst::CaptureOutput &capture, size_t index) { return SecondsOf(capture.stream(index)); }

struct Kind {
    const char *name;
    std::filesystem::path (*make)(const SoundFolder &);
};

void PrintTo(const Kind &k, std::ostream *out) { *out << k.name; }

Tone ToneOf(int rate, int channels, double seconds) {
    Tone t;
    t.rate = rate;
    t.channels = channels;
    t.seconds = seconds;
    return t;
}

const Kind kKinds[] = {
    {"WavS16Mono44k", [](const SoundFolder &f) { return f.Wav("a.wav", WavEncoding::kS16, ToneOf(44100, 1, 0.4)); }},
    {"WavF32Stereo48k", [](const SoundFolder &f) { return f.Wav("b.wav", WavEncoding::kF32, ToneOf(48000, 2, 0.4)); }},
    {"WavS16Stereo48k", [](const SoundFolder &f) { return f.Wav("g.wav", WavEncoding::kS16, ToneOf(48000, 2, 0.4)); }},
    {"OggVorbis", [](const SoundFolder &f) { return f.Encoded("c.ogg", Codec::kVorbis, ToneOf(44100, 1, 0.4)); }},
    {"Opus", [](const SoundFolder &f) { return f.Encoded("d.opus", Codec::kOpus, ToneOf(48000, 1, 0.4)); }},
    {"Flac", [](const SoundFolder &f) { return f.Encoded("e.flac", Codec::kFlac, ToneOf(44100, 1, 0.4)); }},
    {"Mp3", [](const SoundFolder &f) { return f.Encoded("f.mp3", Codec::kMp3, ToneOf(44100, 1, 0.4)); }},
};

class StoredKindTest : public StoreTest, public ::testing::WithParamInterface<Kind> {};

// The second start makes no pipeline and no thread, and plays the same sound.
TEST_P(StoredKindTest, ASecondStartPlaysFromMemoryTheSameSound) {
    const auto file = GetParam().make(folder);
    ASSERT_FALSE(file.empty());
    int32_t c = Play(file);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(PlayingFor(c));
    ASSERT_EQ(m_Stop(c), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the decode, if any, has ended
    const PipelinesSince pipelines;
    const int threads = Entries("/proc/self/task");
    c = Play(file);
    ASSERT_GE(c, 0);
    EXPECT_EQ(pipelines.made(), 0) << "a stored sound needs no decoder";
    EXPECT_LE(Entries("/proc/self/task"), threads) << "nor a thread";
    ASSERT_TRUE(PlayingFor(c));
    ASSERT_EQ(capture->streamCount(), 2u);
    EXPECT_NEAR(SecondsOfStream(*capture, 1), SecondsOfStream(*capture, 0), 0.001) << "the same length";
    EXPECT_NEAR(Decibels(Rms(capture->stream(1), 0.05, 0.35) / Rms(capture->stream(0), 0.05, 0.35)), 0.0, 0.01);
}

// Stored or streamed (by either road), a file sounds the same: the same
// length (within a millisecond), the same level, the same end.
TEST_P(StoredKindTest, StoredAndStreamedSoundTheSame) {
    using media::gst::StreamRoad;
    const auto file = GetParam().make(folder);
    ASSERT_FALSE(file.empty());
    const std::optional<StreamRoad> roads[] = {std::nullopt, StreamRoad::kDecoder, StreamRoad::kPipeline};
    for (const auto &road : roads) {
        std::optional<media::gst::StreamEverySound> streamed;
        if (road) streamed.emplace(*road);
        const int32_t c = Play(file);
        ASSERT_GE(c, 0) << (road ? "streamed" : "stored");
        ASSERT_TRUE(PlayingFor(c));
        m_Stop(c);
    }
    ASSERT_EQ(capture->streamCount(), 3u);
    const auto stored = capture->stream(0);
    for (size_t road = 1; road < 3; ++road) {
        SCOPED_TRACE(road == 1 ? "streamed by the decoder" : "streamed by a pipeline");
        const auto streamed = capture->stream(road);
        EXPECT_NEAR(SecondsOf(stored), SecondsOf(streamed), 0.001) << "stored against streamed";
        EXPECT_NEAR(Decibels(Rms(stored, 0.05, 0.35) / Rms(streamed, 0.05, 0.35)), 0.0, 0.1);
        // The last 10 ms: the sound runs to its end on every road.
        const double end = std::min(SecondsOf(stored), SecondsOf(streamed));
        EXPECT_NEAR(Decibels(Rms(stored, end - 0.01, end) / Rms(streamed, end - 0.01, end)), 0.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoredKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto &param) { return std::string(param.param.name); });

// Rewritten in place or replaced by another file under its name: decoded again at its next start.
TEST_F(StoreTest, AFileChangedOnDiskIsDecodedAgain) {
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, ToneOf(48000, 1, 0.2));
    for (double seconds : {0.4, 0.6}) {
        const int32_t c = Play(file);
        ASSERT_GE(c, 0);
        ASSERT_TRUE(PlayingFor(c));
        m_Stop(c);
        // In place the first time (same inode), a new file renamed over it the second.
        const auto other = folder.Wav("other.wav", WavEncoding::kF32, ToneOf(48000, 2, seconds));
        if (seconds < 0.5) {
            std::filesystem::copy_file(other, file, std::filesystem::copy_options::overwrite_existing);
        } else {
            std::filesystem::rename(other, file);
        }
    }
    const int32_t c = Play(file);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(PlayingFor(c));
    ASSERT_EQ(capture->streamCount(), 3u);
    EXPECT_NEAR(SecondsOfStream(*capture, 1), 0.4, 0.001);
    EXPECT_NEAR(SecondsOfStream(*capture, 2), 0.6, 0.001);
}

// More sounds than the store holds: it never holds more than its bound,
// and a sound still playing is not taken from under its channel.
TEST_F(StoreTest, TheBoundHoldsAndAPlayingSoundPlaysOn) {
    const int32_t first = Play(folder.Wav("long.wav", WavEncoding::kS16, ToneOf(48000, 2, 3.0)));
    ASSERT_GE(first, 0);
    // 5 s of stereo is 1.8 MiB in the store: 40 of them are past its 64 MiB.
    for (int i = 0; i < 40; ++i) {
        const auto file = folder.Wav("s" + std::to_string(i) + ".wav", WavEncoding::kS16, ToneOf(48000, 2, 5.0));
        const int32_t c = Play(file);
        ASSERT_GE(c, 0) << "start " << i;
        // Its decode (a millisecond or two) ends before the stop: a stop during it stores nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_Stop(c);
        ASSERT_LE(SoundStore::Instance().held(), SoundStore::kBound) << "after start " << i;
    }
    EXPECT_GT(SoundStore::Instance().held(), SoundStore::kBound / 2) << "the store is used up to near its bound";
    // The last was stored (the oldest went to make room for it), not streamed.
    const PipelinesSince pipelines;
    const int32_t last = Play(folder.path() / "s39.wav");
    ASSERT_GE(last, 0);
    const size_t fed = StreamFeeder::Instance().feeding();
    m_Stop(last);
    EXPECT_EQ(pipelines.made(), 0) << "the newest sound streamed instead of taking the oldest one's room";
    EXPECT_EQ(fed, 0u) << "the newest sound streamed instead of taking the oldest one's room";
    ASSERT_TRUE(PlayingFor(first));
    EXPECT_NEAR(SecondsOfStream(*capture, 0), 3.0, 0.001) << "the first sound played whole";
}

// A sound too long for the store streams: from libsndfile's decoder where
// it reads the file, through a pipeline where only the framework does.
TEST_F(StoreTest, ASoundTooLongForTheStoreStreamsByTheRoadItsFormatTakes) {
    struct Case {
        const char *name;
        std::filesystem::path file;
        int pipelines;  // the framework's decoder the store opened for MP3, then the streaming one
    };
    const Case cases[] = {
        {"WAV", folder.Wav("long.wav", WavEncoding::kS16, ToneOf(48000, 2, 0.4)), 0},
        {"Ogg Vorbis", folder.Encoded("long.ogg", Codec::kVorbis, ToneOf(44100, 1, 0.4)), 0},
        {"MP3", folder.Encoded("long.mp3", Codec::kMp3, ToneOf(44100, 1, 0.4)), 2},
    };
    // 0.4 s is 150 KiB in the store: past this bound, but the framework's
    // decoder is opened (its length known) before the store finds that out.
    struct Bound {
        Bound() { media::gst::SetLargestStored(size_t{64} << 10); }
        ~Bound() { media::gst::SetLargestStored(SoundStore::kLargest); }
    } bound;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const PipelinesSince pipelines;
        const int32_t channel = Play(c.file);
        ASSERT_GE(channel, 0);
        const size_t fed = StreamFeeder::Instance().feeding();
        EXPECT_EQ(pipelines.made(), c.pipelines);
        EXPECT_EQ(fed, c.pipelines > 0 ? 0u : 1u) << "streamed by the ring";
        ASSERT_TRUE(PlayingFor(channel));
        m_Stop(channel);
    }
}

// A stop while its sound still decodes ends the decode and stores nothing
// of it; m_Dispose while one is under way returns at once.
TEST_F(StoreTest, AStopOrDisposeEndsADecodeUnderWay) {
    // Ogg decodes slowest: 20 s of it takes tens of milliseconds.
    const auto file = folder.Encoded("long.ogg", Codec::kVorbis, ToneOf(48000, 2, 20.0));
    ASSERT_FALSE(file.empty());
    const size_t before = SoundStore::Instance().held();
    int32_t c = Play(file);
    ASSERT_GE(c, 0);
    ASSERT_EQ(m_Stop(c), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(SoundStore::Instance().held(), before) << "a sound half decoded is never stored";

    c = Play(file);
    ASSERT_GE(c, 0);
    const auto began = Clock::now();
    m_Dispose();
    const double took = Seconds(Clock::now() - began).count();
    EXPECT_LT(took, 0.3) << "m_Dispose waited " << took << " s for a decode";
    EXPECT_EQ(SoundStore::Instance().held(), 0u);
    m_Init();  // for TearDown
}

}  // namespace
}  // namespace e2e

// Outputs that keep their sinks: a channel's pipeline outlives its graph and
// plays the next file, which must then play as if on a new one.
#include <atomic>

#include "built_elements.h"
#include "e2e_fixture.h"

namespace e2e {
namespace {

// Clock-paced silent sinks that may be kept; counts those made and alive.
class KeptOutput final : public media::gst::Output {
public:
    GstElement *MakeSink() override {
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return nullptr;
        g_object_set(sink, "sync", TRUE, nullptr);
        ++made;
        ++alive;
        g_object_weak_ref(G_OBJECT(sink), [](gpointer self, GObject *) { --static_cast<KeptOutput *>(self)->alive; },
                          this);
        return sink;
    }
    bool KeepsSinks() const override { return true; }

    std::atomic<int> made{0};
    std::atomic<int> alive{0};
};

class KeptPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::gst::SetOutput(output);
        ResetToLoadState();
        m_Init();
    }

    void TearDown() override {
        m_Dispose();
        media::gst::SetOutput(nullptr);
    }

    int32_t Play(const std::filesystem::path &p) { return m_Play(p.wstring().c_str(), 16, 0); }

    static e2e::Tone Lasting(double seconds) {
        e2e::Tone tone;
        tone.seconds = seconds;
        return tone;
    }
    std::filesystem::path Wav(const std::string &name, double seconds) {
        return folder.Wav(name, WavEncoding::kS16, Lasting(seconds));
    }

    // Plays `file` on a fresh start and stops it once it ended; how long it played.
    std::optional<Seconds> PlayThrough(const std::filesystem::path &file) {
        const int32_t c = Play(file);
        if (c < 0) return std::nullopt;
        auto played = PlayingFor(c);
        m_Stop(c);
        return played;
    }

    std::shared_ptr<KeptOutput> output = std::make_shared<KeptOutput>();
    SoundFolder folder;
};

TEST_F(KeptPipelineTest, EachFileOnAKeptPipelinePlaysForItsOwnLength) {
    const std::filesystem::path files[] = {Wav("long.wav", 0.7), Wav("short.wav", 0.25),
                                           folder.Encoded("v.ogg", Codec::kVorbis, Lasting(0.4)), Wav("again.wav", 0.7)};
    const double seconds[] = {0.7, 0.25, 0.4, 0.7};
    ASSERT_FALSE(files[2].empty()) << "could not encode";
    for (int i = 0; i < 4; ++i) {
        const auto played = PlayThrough(files[i]);
        ASSERT_TRUE(played) << files[i];
        EXPECT_NEAR(played->count(), seconds[i], 0.1) << files[i];
    }
    EXPECT_EQ(output->made.load(), 1) << "every start after the first should have taken the kept pipeline";
}

TEST_F(KeptPipelineTest, AFileThatCannotPlayDoesNotSpoilTheNextStart) {
    const auto good = Wav("tone.wav", 0.3);
    ASSERT_TRUE(PlayThrough(good));
    const auto bad = folder.Write("notes.wav", {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
    EXPECT_EQ(Play(bad), -1);
    m_Stop(-1);
    const auto played = PlayThrough(good);
    ASSERT_TRUE(played);
    EXPECT_NEAR(played->count(), 0.3, 0.1);
}

TEST_F(KeptPipelineTest, EightAtOnceThenEightAgainMakeEightSinks) {
    const auto file = Wav("tone.wav", 0.5);
    for (int round = 0; round < 2; ++round) {
        for (int32_t c = 0; c < 8; ++c) ASSERT_GE(Play(file), 0) << "round " << round << ", start " << c;
        EXPECT_EQ(m_GetState(-1), 1);
        m_Stop(-1);
        // Stopped while heard, they fade out before they can be kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(output->made.load(), 8);
}

TEST_F(KeptPipelineTest, DisposeGivesBackTheKeptSinks) {
    ASSERT_TRUE(PlayThrough(Wav("tone.wav", 0.2)));
    EXPECT_EQ(output->alive.load(), 1) << "kept after its graph was released";
    m_Dispose();
    EXPECT_EQ(output->alive.load(), 0);
    m_Init();
}

TEST_F(KeptPipelineTest, DisposeAfterASecondInitGivesBackTheKeptSinks) {
    m_Init();
    ASSERT_TRUE(PlayThrough(Wav("tone.wav", 0.2)));
    ASSERT_EQ(output->alive.load(), 1);
    m_Dispose();
    EXPECT_EQ(output->alive.load(), 0);
    m_Init();
}

TEST_F(KeptPipelineTest, ChangingTheOutputGivesBackSinksKeptForTheOldOne) {
    const auto file = Wav("tone.wav", 0.2);
    ASSERT_TRUE(PlayThrough(file));
    auto next = std::make_shared<KeptOutput>();
    media::gst::SetOutput(next);
    ASSERT_TRUE(PlayThrough(file));
    EXPECT_EQ(output->alive.load(), 0);
    EXPECT_EQ(next->made.load(), 1);
}

// The silent output the adapter offers keeps its pipelines too. Counted as
// GStreamer makes them, since the output cannot be wrapped without changing
// what is tested.
TEST(SilentOutputTest, KeepsPipelinesAcrossStarts) {
    SoundFolder folder;
    Tone tone;
    tone.seconds = 0.2;
    const auto file = folder.Wav("tone.wav", WavEncoding::kS16, tone).wstring();
    media::gst::SetOutput(media::gst::SilentOutput());
    ResetToLoadState();
    m_Init();
    const BuiltElements before = ElementsBuilt();
    // One after another, each stopped before the next and its fade-out over:
    // one pipeline serves them all.
    constexpr auto kFadedOut = std::chrono::milliseconds(300);
    for (int i = 0; i < 4; ++i) {
        const int32_t c = m_Play(file.c_str(), 16, 0);
        EXPECT_TRUE(IsChannel(c)) << c;
        m_Stop(c);
        std::this_thread::sleep_for(kFadedOut);
    }
    const BuiltElements sequential = ElementsBuilt();
    EXPECT_EQ(sequential.pipelines - before.pipelines, 1);
    EXPECT_EQ(sequential.sinks - before.sinks, 1);
    // Eight at once, twice: eight.
    for (int round = 0; round < 2; ++round) {
        for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(IsChannel(m_Play(file.c_str(), 16, 0)));
        m_Stop(kAllChannels);
        std::this_thread::sleep_for(kFadedOut);
    }
    const BuiltElements eight = ElementsBuilt();
    EXPECT_EQ(eight.pipelines - before.pipelines, 8);
    EXPECT_EQ(eight.sinks - before.sinks, 8);
    m_Dispose();
    media::gst::SetOutput(nullptr);
}

}  // namespace
}  // namespace e2e

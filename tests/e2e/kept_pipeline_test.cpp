// A channel's pipeline outlives its graph and plays the next file, which
// must then play as if on a new one.
#include <atomic>

#include "built_elements.h"
#include "output_choice.h"
#include "e2e_fixture.h"
#include "null_stream.h"

namespace e2e {
namespace {

// Runs the library on a silent output with every sound streamed, so that each start needs a
// pipeline, and counts those pipelines through `output`. A start that reuses a kept pipeline
// leaves made() unchanged, while alive() shows whether one is still held after its sound was
// stopped.
class KeptPipelineTest : public ::testing::Test {
protected:
    // Short files, streamed: the store would hold them.
    media::gst::StreamEverySound streamed;

    void SetUp() override {
        media::gst::SetOutput(media::gst::SilentOutput());
        ResetToLoadState();
        m_Init();
        // Created after m_Init, so the count covers only what the test itself causes.
        output = std::make_unique<PipelinesSince>();
    }

    void TearDown() override {
        // Tests that dispose in their body call m_Init again, so this call finds the library
        // initialised.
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
        const auto played = PlayingFor(c);
        // Stopped before the result is looked at, so a sound whose end was never seen does not
        // play on into the next start.
        m_Stop(c);
        if (!played) return std::nullopt;
        return played.took;
    }

    // Held by pointer so that a test can restart the count by replacing it.
    std::unique_ptr<PipelinesSince> output;
    SoundFolder folder;
};

TEST_F(KeptPipelineTest, EachFileOnAKeptPipelinePlaysForItsOwnLength) {
    const std::filesystem::path files[] = {Wav("long.wav", 0.7), Wav("short.wav", 0.25),
                                           folder.Encoded("v.ogg", Codec::kVorbis, Lasting(0.4)), Wav("again.wav", 0.7)};
    // Neighbouring lengths differ by at least 0.15 s, more than the 0.1 s tolerance, so a length
    // left over from the previous file would be noticed. The Vorbis file in between also makes the
    // pipeline change format and back.
    const double seconds[] = {0.7, 0.25, 0.4, 0.7};
    ASSERT_FALSE(files[2].empty()) << "could not encode";
    output = std::make_unique<PipelinesSince>();  // the encoder's pipeline is not ours
    for (int i = 0; i < 4; ++i) {
        const auto played = PlayThrough(files[i]);
        ASSERT_TRUE(played) << files[i];
        EXPECT_NEAR(played->count(), seconds[i], 0.1) << files[i];
    }
    EXPECT_EQ(output->made(), 1) << "every start after the first should have taken the kept pipeline";
}

TEST_F(KeptPipelineTest, AFileThatCannotPlayDoesNotSpoilTheNextStart) {
    const auto good = Wav("tone.wav", 0.3);
    // Leaves a kept pipeline behind, so the unplayable file starts with one available.
    ASSERT_TRUE(PlayThrough(good));
    const auto bad = folder.Write("notes.wav", {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'});
    EXPECT_EQ(Play(bad), -1);
    m_Stop(-1);
    const auto played = PlayThrough(good);
    ASSERT_TRUE(played);
    EXPECT_NEAR(played->count(), 0.3, 0.1);
}

TEST_F(KeptPipelineTest, EightAtOnceThenEightAgainMakeEightPipelines) {
    const auto file = Wav("tone.wav", 0.5);
    for (int round = 0; round < 2; ++round) {
        // All eight overlap, so none can borrow another's pipeline. The second round must then
        // find eight kept ones: sixteen starts, eight pipelines made.
        for (int32_t c = 0; c < 8; ++c) ASSERT_GE(Play(file), 0) << "round " << round << ", start " << c;
        EXPECT_EQ(m_GetState(-1), 1);
        m_Stop(-1);
        // Stopped while heard, they fade out before they can be kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(output->made(), 8);
}

TEST_F(KeptPipelineTest, DisposeGivesBackTheKeptPipelines) {
    ASSERT_TRUE(PlayThrough(Wav("tone.wav", 0.2)));
    EXPECT_EQ(output->alive(), 1) << "kept after its graph was released";
    m_Dispose();
    EXPECT_EQ(output->alive(), 0);
    // Only for TearDown, which disposes once more.
    m_Init();
}

TEST_F(KeptPipelineTest, DisposeAfterASecondInitGivesBackTheKeptPipelines) {
    // A second m_Init without a m_Dispose between: the single m_Dispose below must still give
    // everything back, so the calls need not be balanced.
    m_Init();
    ASSERT_TRUE(PlayThrough(Wav("tone.wav", 0.2)));
    ASSERT_EQ(output->alive(), 1);
    m_Dispose();
    EXPECT_EQ(output->alive(), 0);
    m_Init();
}

TEST_F(KeptPipelineTest, ChangingTheOutputGivesBackPipelinesKeptForTheOldOne) {
    const auto file = Wav("tone.wav", 0.2);
    ASSERT_TRUE(PlayThrough(file));
    ASSERT_EQ(output->alive(), 1);
    // Another output of the same kind. It still counts as a change, so the next start has to build
    // its own pipeline.
    media::gst::SetOutput(media::gst::SilentOutput());
    ASSERT_TRUE(PlayThrough(file));
    EXPECT_EQ(output->made(), 2) << "the pipeline kept for the old output is not used for the new one";
    // The old pipeline may take a moment to go, so this waits up to 0.5 s. Its result is ignored
    // because the check below decides, and that check also fails if none is left.
    testwait::PollUntil("one pipeline alive", Seconds(0.5), [&] { return output->alive() <= 1; },
                        std::chrono::milliseconds(5));
    EXPECT_EQ(output->alive(), 1) << "only the new output's pipeline is kept";
}

}  // namespace
}  // namespace e2e

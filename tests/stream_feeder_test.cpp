// A streamed sound as the mixer reads it from its ring: every frame the
// decoder gave, in order across the ring's wrap, then the end, whichever
// way the decoder stopped; no frame after a change; and its decoder let go
// once the channel is gone or the library ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "output_choice.h"
#include "poll_until.h"
#include "stream_feeder.h"

namespace {

using media::gst::SoundDecoder;
using media::gst::StreamFeeder;
using media::gst::StreamRing;
using media::gst::VoiceSource;
using Clock = std::chrono::steady_clock;

// Frame f holds f in its left sample and -f in its right.
struct Script {
    const char *name;
    int64_t frames;        // given before the last result
    int64_t chunk;         // at most this many a read
    int lateEvery;         // every n-th read gives nothing yet (0: never)
    SoundDecoder::Result last;
};

void PrintTo(const Script &s, std::ostream *out) { *out << s.name; }

class ScriptedDecoder final : public SoundDecoder {
public:
    // Expected to hold `expected` frames; by default, what it gives.
    ScriptedDecoder(const Script &script, std::shared_ptr<std::atomic<bool>> freed, int64_t expected = -2)
        : script_(script), freed_(std::move(freed)), expected_(expected == -2 ? script.frames : expected) {}
    ~ScriptedDecoder() override { freed_->store(true); }

    int64_t expectedFrames() const override { return expected_; }
    Result Read(float *out, int64_t room, int64_t *frames) override {
        *frames = 0;
        if (script_.lateEvery > 0 && ++reads_ % script_.lateEvery == 0) return Result::kMore;
        const int64_t n = std::min({room, script_.chunk, script_.frames - at_});
        if (n <= 0) return script_.last;
        for (int64_t f = 0; f < n; ++f) {
            out[2 * f] = static_cast<float>(at_ + f);
            out[2 * f + 1] = -static_cast<float>(at_ + f);
        }
        at_ += n;
        *frames = n;
        return Result::kMore;
    }

private:
    const Script script_;
    const std::shared_ptr<std::atomic<bool>> freed_;
    const int64_t expected_;
    int64_t at_ = 0;
    int reads_ = 0;
};

// Reads `source` as the mixer does, a period at a time, until it is
// exhausted (or `limit` passes): the frames' values in order. The period
// does not divide the ring, so reads meet its wrap.
std::vector<float> ReadToEnd(VoiceSource &source, Clock::duration limit = std::chrono::seconds(20)) {
    constexpr int kPeriod = 441;
    static_assert(media::gst::StreamRing::kFrames % kPeriod != 0);
    std::vector<float> left;
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        int n = 0;
        const float *in = source.Next(kPeriod, &n);
        if (n > 0) {
            for (int f = 0; f < n; ++f) {
                left.push_back(in[2 * f]);
                if (in[2 * f + 1] != -in[2 * f]) return {};  // the frame's halves parted
            }
            continue;
        }
        if (source.Exhausted()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return left;
}

class StreamFeederTest : public ::testing::TestWithParam<Script> {
protected:
    void TearDown() override { StreamFeeder::Instance().Stop(); }
};

constexpr int64_t kRing = StreamRing::kFrames;

const Script kScripts[] = {
    {"SeveralRingsToItsEnd", 8 * kRing + 123, 4096, 0, SoundDecoder::Result::kEnd},
    {"ShorterThanItsFirstPart", 1000, 4096, 0, SoundDecoder::Result::kEnd},
    {"ReadsThatDoNotFitTheWrap", 3 * kRing, 7001, 0, SoundDecoder::Result::kEnd},
    {"ADecoderThatIsLateAtTimes", 3 * kRing, 1000, 3, SoundDecoder::Result::kEnd},
    {"AFailedReadEndsItThere", 2 * kRing + 500, 4096, 0, SoundDecoder::Result::kFailed},
    {"AChangedFileEndsItAfterWhatWasReadBefore", 2 * kRing + 500, 4096, 0, SoundDecoder::Result::kChanged},
};

TEST_P(StreamFeederTest, TheMixerReadsEveryFrameInOrderThenTheEnd) {
    const Script &script = GetParam();
    auto freed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VoiceSource> source;
    ASSERT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(script, freed), &source), S_OK);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Length(), script.frames);
    const std::vector<float> read = ReadToEnd(*source);
    ASSERT_TRUE(source->Exhausted()) << "never ended";
    ASSERT_EQ(static_cast<int64_t>(read.size()), script.frames);
    for (size_t f = 0; f < read.size(); ++f) ASSERT_EQ(read[f], static_cast<float>(f)) << "frame " << f;
    // Nothing more comes once it has ended.
    int n = -1;
    EXPECT_EQ(source->Next(480, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(testwait::PollUntil("its decoder let go", std::chrono::seconds(2), [&] { return freed->load(); }))
        << "its decoder was kept";
}

INSTANTIATE_TEST_SUITE_P(Scripts, StreamFeederTest, ::testing::ValuesIn(kScripts),
                         [](const auto &param) { return std::string(param.param.name); });

using StreamFeederEndTest = StreamFeederTest;

Script Long() { return {"long", 1000 * kRing, 4096, 0, SoundDecoder::Result::kEnd}; }

TEST_F(StreamFeederEndTest, AChannelGoneLetsItsDecoderGoAndTheFadeStillReads) {
    auto freed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VoiceSource> source;
    ASSERT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(Long(), freed), &source), S_OK);
    source->Abandon();
    EXPECT_TRUE(testwait::PollUntil("its decoder let go", std::chrono::seconds(2), [&] { return freed->load(); }))
        << "its decoder was kept";
    // What the ring held is still there for the fade.
    int n = 0;
    const float *in = source->Next(480, &n);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(n, 480);
    EXPECT_EQ(in[0], 0.0f);
}

TEST_F(StreamFeederEndTest, StopEndsEveryRingAndFreesEveryDecoder) {
    std::vector<std::shared_ptr<std::atomic<bool>>> freed;
    std::vector<std::unique_ptr<VoiceSource>> sources;
    for (int i = 0; i < 8; ++i) {
        freed.push_back(std::make_shared<std::atomic<bool>>(false));
        sources.emplace_back();
        ASSERT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(Long(), freed.back()), &sources.back()),
                  S_OK);
    }
    StreamFeeder::Instance().Stop();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(freed[i]->load()) << "decoder " << i << " outlived the feeder";
        const std::vector<float> rest = ReadToEnd(*sources[i], std::chrono::seconds(2));
        EXPECT_TRUE(sources[i]->Exhausted()) << "ring " << i << " never ended";
        EXPECT_LE(static_cast<int64_t>(rest.size()), kRing);
    }
    // And it starts again for the next sound.
    auto again = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VoiceSource> source;
    const Script two = {"two rings", 2 * kRing, 4096, 0, SoundDecoder::Result::kEnd};
    ASSERT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(two, again), &source), S_OK);
    EXPECT_EQ(static_cast<int64_t>(ReadToEnd(*source).size()), two.frames);
}

TEST_F(StreamFeederEndTest, NoFramesOrNoThreadFailsTheStart) {
    auto freed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<VoiceSource> source;
    const Script none = {"none", 0, 4096, 0, SoundDecoder::Result::kEnd};
    EXPECT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(none, freed), &source), VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(source);
    // A header that promises frames, and a first read that fails.
    const Script failed = {"failed at once", 0, 4096, 0, SoundDecoder::Result::kFailed};
    EXPECT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(failed, freed, 48000), &source),
              VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(source);
    {
        media::gst::RefuseThreads refused;
        EXPECT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(Long(), freed), &source), E_OUTOFMEMORY);
        EXPECT_FALSE(source);
        // A sound whole in its first part needs no thread.
        const Script shortOne = {"short", 500, 4096, 0, SoundDecoder::Result::kEnd};
        ASSERT_EQ(StreamFeeder::Instance().Open(std::make_unique<ScriptedDecoder>(shortOne, freed), &source), S_OK);
        EXPECT_EQ(static_cast<int64_t>(ReadToEnd(*source).size()), shortOne.frames);
    }
}

}  // namespace

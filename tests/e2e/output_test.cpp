// Outputs that do not behave like a local device: one that renders late, one
// that never takes the stream, one through which the duration reads 0, one
// that fails while it plays.
#include <atomic>

#include "e2e_fixture.h"
#include "watchdog.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A start may take the preroll bound, and a little more, before it gives up.
constexpr Seconds kPrerollBound{3.0};
constexpr Seconds kMargin{1.5};

// Sinks made from a launch line, each a bin whose unlinked pad is its input.
class LaunchOutput final : public media::gst::Output {
public:
    explicit LaunchOutput(std::string line) : line_(std::move(line)) {}
    GstElement *MakeSink() override {
        return gst_parse_bin_from_description(line_.c_str(), TRUE, nullptr);
    }

private:
    std::string line_;
};

class OutputFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToLoadState();
        m_Init();
    }
    void TearDown() override {
        watchdog.Arm("m_Dispose", 30s);
        m_Dispose();
        watchdog.Disarm();
        media::gst::SetOutput(nullptr);
    }

    // m_Play under the watchdog, and how long it took.
    int32_t Play(const std::filesystem::path &file, Seconds &took) {
        watchdog.Arm("m_Play", 30s);
        const auto began = Clock::now();
        const int32_t c = m_Play(file.wstring().c_str(), 16, 0);
        took = Clock::now() - began;
        watchdog.Disarm();
        return c;
    }
    std::filesystem::path Tone(double seconds) {
        e2e::Tone tone;
        tone.seconds = seconds;
        return folder.Wav("tone-" + std::to_string(seconds) + ".wav", WavEncoding::kS16, tone);
    }

    SoundFolder folder;
    Watchdog watchdog;
};

// Bluetooth and network outputs render a buffer well after it was handed to them.
TEST_F(OutputFaultTest, AnOutputWith150MsLatencyStartsAndPlays) {
    auto output = std::make_shared<LaunchOutput>("fakesink sync=true render-delay=150000000");
    media::gst::SetOutput(output);
    Seconds took{};
    const int32_t c = Play(Tone(1.0), took);
    ASSERT_EQ(c, 0) << "after " << took.count() << " s";
    EXPECT_EQ(m_GetState(c), 1);
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    const auto played = PlayingFor(c);
    ASSERT_TRUE(played);
    EXPECT_GT(played->count(), 0.5) << "ended long before its second of sound";
}

TEST_F(OutputFaultTest, AStartThatNeverPrerollsFailsWithinThePrerollBound) {
    // Everything is dropped before the sink, which therefore never prerolls.
    media::gst::SetOutput(std::make_shared<LaunchOutput>("valve drop=true ! fakesink sync=true"));
    const auto file = Tone(0.5);
    Seconds took{};
    EXPECT_EQ(Play(file, took), -1);
    EXPECT_LT(took, kPrerollBound + kMargin) << "took " << took.count() << " s";
    EXPECT_EQ(m_GetState(kAllChannels), 0);

    // The channel it leaves is free or reclaimed: a working output plays again.
    media::gst::SetOutput(media::gst::SilentOutput());
    const int32_t c = Play(file, took);
    EXPECT_TRUE(IsChannel(c)) << c;
    EXPECT_EQ(m_GetState(c), 1);
}

// Answers every duration query that passes its sink with 0, as the framework
// now and then answers for a short Ogg file all through its start.
class ZeroDurationOutput final : public media::gst::Output {
public:
    GstElement *MakeSink() override {
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return nullptr;
        g_object_set(sink, "sync", TRUE, nullptr);
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, AnswerZero, nullptr, nullptr);
        gst_object_unref(pad);
        return sink;
    }

private:
    static GstPadProbeReturn AnswerZero(GstPad *, GstPadProbeInfo *info, gpointer) {
        GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
        if (GST_QUERY_TYPE(query) != GST_QUERY_DURATION) return GST_PAD_PROBE_OK;
        gst_query_set_duration(query, GST_FORMAT_TIME, 0);
        return GST_PAD_PROBE_HANDLED;
    }
};

TEST_F(OutputFaultTest, ADurationReadAsZeroNeitherFailsTheStartNorEndsThePlay) {
    media::gst::SetOutput(std::make_shared<ZeroDurationOutput>());
    e2e::Tone shortTone;
    shortTone.seconds = 0.05;
    const std::filesystem::path files[] = {folder.Encoded("short.ogg", Codec::kVorbis, shortTone), Tone(0.5)};
    ASSERT_FALSE(files[0].empty()) << "could not encode";
    const double seconds[] = {0.05, 0.5};
    for (int i = 0; i < 2; ++i) {
        Seconds took{};
        const int32_t c = Play(files[i], took);
        ASSERT_TRUE(IsChannel(c)) << files[i] << " gave " << c;
        const auto played = PlayingFor(c);
        ASSERT_TRUE(played) << files[i];
        EXPECT_GT(played->count(), seconds[i] - 0.05) << files[i] << " ended early";
        EXPECT_EQ(m_GetState(c), 0);
    }
}

// As a lost device does: the first sink raises an error a few buffers into
// the play and takes nothing more, not even the end of the stream; the
// others play on. (An element upstream that fails is followed by the end of
// the stream, which hides whether the error itself is heard.)
class FailingOutput final : public media::gst::Output {
public:
    GstElement *MakeSink() override {
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return nullptr;
        g_object_set(sink, "sync", TRUE, nullptr);
        if (made_++ == 0) {
            GstPad *pad = gst_element_get_static_pad(sink, "sink");
            gst_pad_add_probe(pad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              FailAfterSomeBuffers, new int(0), [](gpointer seen) { delete static_cast<int *>(seen); });
            gst_object_unref(pad);
        }
        return sink;
    }

private:
    static constexpr int kBuffersBeforeFailing = 10;

    static GstPadProbeReturn FailAfterSomeBuffers(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
        int &buffers = *static_cast<int *>(data);
        const bool isBuffer = info->type & GST_PAD_PROBE_TYPE_BUFFER;
        if (buffers >= kBuffersBeforeFailing) {
            const bool isEnd = !isBuffer && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS;
            return isBuffer || isEnd ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        }
        if (!isBuffer || ++buffers < kBuffersBeforeFailing) return GST_PAD_PROBE_OK;
        GstElement *sink = gst_pad_get_parent_element(pad);
        GError *error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "the device is gone");
        gst_element_post_message(sink, gst_message_new_error(GST_OBJECT(sink), error, nullptr));
        g_error_free(error);
        gst_object_unref(sink);
        return GST_PAD_PROBE_DROP;
    }

    std::atomic<int> made_{0};
};

TEST_F(OutputFaultTest, AnErrorOfTheOutputEndsItsChannelWhichIsThenReclaimed) {
    auto output = std::make_shared<FailingOutput>();
    media::gst::SetOutput(output);
    const auto file = Tone(5.0);
    Seconds took{};
    ASSERT_EQ(Play(file, took), 0);
    // Far less than the file's five seconds.
    ASSERT_TRUE(PlayingFor(0, Seconds{1.0})) << "still playing a second after its start";
    EXPECT_EQ(m_GetState(0), 0);

    for (int32_t c = 1; c < kChannelCount; ++c) ASSERT_EQ(Play(file, took), c);
    EXPECT_EQ(Play(file, took), 0) << "the failed channel is the one not playing";
    EXPECT_EQ(m_GetState(0), 1);
}

}  // namespace
}  // namespace e2e

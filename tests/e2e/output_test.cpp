// Outputs that do not behave like a local device: one that renders late, one
// that never plays, one that fails while it plays; and a duration that reads 0.
#include <gst/gst.h>
#include <atomic>

#include "e2e_fixture.h"
#include "null_stream.h"
#include "output_choice.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A start may take the preroll bound, and a little more, before it gives up.
constexpr Seconds kPrerollBound{3.0};
constexpr Seconds kMargin{1.5};

std::shared_ptr<media::gst::Output> NullOutput(media::gst::NullStreamKind kind) {
    return std::make_shared<media::gst::Output>(std::vector<media::gst::StreamMaker>{media::gst::NullStreams(kind)});
}

class NullStreamTest : public WatchedTest {
protected:
    void SetUp() override {
        ResetToLoadState();
        m_Init();
    }

    // m_Play under the watchdog, and how long it took.
    int32_t Play(const std::filesystem::path &file, Seconds &took) {
        const auto began = Clock::now();
        const int32_t c = WatchedTest::Play(file);
        took = Clock::now() - began;
        return c;
    }
    std::filesystem::path Tone(double seconds) {
        e2e::Tone tone;
        tone.seconds = seconds;
        return folder.Wav("tone-" + std::to_string(seconds) + ".wav", WavEncoding::kS16, tone);
    }
};

// Bluetooth and network outputs render a buffer well after it was handed to them.
TEST_F(NullStreamTest, AnOutputWith150MsLatencyStartsAndPlays) {
    media::gst::SetOutput(NullOutput({.latency = 150ms}));
    Seconds took{};
    const int32_t c = Play(Tone(1.0), took);
    ASSERT_EQ(c, 0) << "after " << took.count() << " s";
    EXPECT_EQ(m_GetState(c), 1);
    EXPECT_EQ(m_GetState(kAllChannels), 1);
    const auto played = PlayingFor(c);
    ASSERT_TRUE(played) << played;
    EXPECT_GT(played.took.count(), 0.5) << "ended long before its second of sound";
}

TEST_F(NullStreamTest, AStalledStreamFailsStartsAtOnce) {
    // The stream opens but never plays: nothing is ever heard. A start
    // before the stall shows is committed and returns; once it shows, starts
    // fail at once.
    media::gst::SetOutput(NullOutput({.stalled = true}));
    const auto file = Tone(0.5);
    Seconds took{};
    Play(file, took);
    EXPECT_LT(took, kMargin) << "took " << took.count() << " s";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Play(file, took), -1);
    EXPECT_LT(took, kMargin) << "took " << took.count() << " s";

    // The channel it leaves is free or reclaimed: a working output plays again.
    media::gst::SetOutput(media::gst::SilentOutput());
    const int32_t c = Play(file, took);
    EXPECT_TRUE(IsChannel(c)) << c;
    EXPECT_EQ(m_GetState(c), 1);
}

// Answers every duration query that reaches a channel's appsink with 0, as
// the framework now and then answers for a short Ogg file all through its
// start. Hooked in as GStreamer makes the element: the library takes no part.
std::atomic<bool> g_zeroDurations{false};

GstPadProbeReturn AnswerZero(GstPad *, GstPadProbeInfo *info, gpointer) {
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!g_zeroDurations.load() || GST_QUERY_TYPE(query) != GST_QUERY_DURATION) return GST_PAD_PROBE_OK;
    gst_query_set_duration(query, GST_FORMAT_TIME, 0);
    return GST_PAD_PROBE_HANDLED;
}

void OnElementNew(GstTracer *, GstClockTime, GstElement *element) {
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "appsink") != 0) return;
    GstPad *pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, AnswerZero, nullptr, nullptr);
    gst_object_unref(pad);
}

void AnswerZeroDurations() {
    static const bool hooked = [] {
        const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "ChanplayTestZeroDuration",
                                                         sizeof(GstTracerClass), nullptr, sizeof(GstTracer), nullptr,
                                                         GTypeFlags(0));
        gst_tracing_register_hook(static_cast<GstTracer *>(g_object_new(type, nullptr)), "element-new",
                                  G_CALLBACK(OnElementNew));
        return true;
    }();
    (void)hooked;
    g_zeroDurations.store(true);
}

TEST_F(NullStreamTest, ADurationReadAsZeroNeitherFailsTheStartNorEndsThePlay) {
    media::gst::SetOutput(media::gst::SilentOutput());
    AnswerZeroDurations();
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
        ASSERT_TRUE(played) << files[i] << ": " << played;
        EXPECT_GT(played.took.count(), seconds[i] - 0.05) << files[i] << " ended early";
        EXPECT_EQ(m_GetState(c), 0);
    }
    g_zeroDurations.store(false);
}

// As a lost device does: the stream fails a while into the play. Every
// channel ends, and the next start opens the stream again and plays.
TEST_F(NullStreamTest, AFailedStreamEndsEveryChannelAndIsOpenedAgainInTheBackground) {
    media::gst::SetOutput(NullOutput({.failAfter = 400ms}));
    const auto file = Tone(5.0);
    Seconds took{};
    for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Play(file, took), c);
    // Far less than the file's five seconds.
    ASSERT_TRUE(PlayingFor(kAllChannels, Seconds{1.5})) << "still playing well after the stream failed";
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(m_GetState(c), 0) << c;

    // Starts fail at once until the stream is open again, within two seconds
    // (three, with a margin), with no start waiting for it.
    const auto gone = Clock::now();
    int32_t c = -1;
    testwait::PollUntil("a start that plays", Seconds{6.0}, [&] {
        c = Play(file, took);
        EXPECT_LT(took, Seconds{0.15}) << "a start waited for the output";
        return c >= 0;
    }, std::chrono::milliseconds(20));
    ASSERT_GE(c, 0) << "the stream was never opened again";
    EXPECT_LT(Seconds(Clock::now() - gone).count(), 3.0);
    EXPECT_EQ(m_GetState(c), 1);
}

// A better kind of output comes up while sounds play on a later one (the
// server while the ALSA device plays): the stream moves to it within about a
// second, and the channels of the stream it replaced read ended, never
// left playing on a stream that is gone. Starts then play on the new one.
TEST_F(NullStreamTest, ChannelsOfAReplacedStreamReadEndedAndStartsPlayOnTheNewOne) {
    auto up = std::make_shared<std::atomic<bool>>(false);
    const auto better = media::gst::NullStreams();
    media::gst::SetOutput(std::make_shared<media::gst::Output>(std::vector<media::gst::StreamMaker>{
        [up, better]() -> std::unique_ptr<media::gst::Stream> { return up->load() ? better() : nullptr; },
        media::gst::NullStreams()}));
    const auto file = Tone(10.0);
    Seconds took{};
    for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(Play(file, took), c);
    up->store(true);
    const auto played = PlayingFor(kAllChannels, Seconds{3.0});  // looked for once a second, with a margin
    ASSERT_TRUE(played) << played;
    std::printf("the channels of the replaced stream read ended after %.2f s\n", played.took.count());
    const int32_t c = Play(file, took);
    ASSERT_TRUE(IsChannel(c)) << c;
    EXPECT_EQ(m_GetState(c), 1);
}

// Sounds shorter than a period of the stream: each reads playing from the
// moment its start returns, and ended once it has been heard.
TEST_F(NullStreamTest, SoundsOfAFewMillisecondsAlwaysReturnTheirChannel) {
    media::gst::SetOutput(media::gst::SilentOutput());
    const std::filesystem::path files[] = {Tone(0.001), Tone(0.003), Tone(0.005)};
    for (int i = 0; i < 50; ++i) {
        Seconds took{};
        const int32_t c = Play(files[i % 3], took);
        ASSERT_TRUE(IsChannel(c)) << "start " << i << " of " << files[i % 3] << " gave " << c;
        EXPECT_EQ(m_GetState(c), 1) << "start " << i << " did not read playing as it returned";
        EXPECT_TRUE(PlayingFor(c, Seconds{1.0})) << "start " << i << " still playing";
    }
}

}  // namespace
}  // namespace e2e

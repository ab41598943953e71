// The GStreamer graph through our COM layer, below the player.
#include <limits>

#include "e2e_fixture.h"
#include "null_stream.h"
#include "output_choice.h"
#include "graph_services.h"
#include "gst_graph.h"

namespace e2e {
namespace {

// Counted references the test gives back however it ends.
template <class I>
struct Ref {
    // Owns one counted reference, or is null. Code that releases it by hand must set it to null
    // afterwards, or the destructor releases it a second time. A copy would do the same, since
    // copying adds no reference.
    I *p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    // Overwrites whatever is held without releasing it, so pass it only from an empty Ref.
    void **out() { return reinterpret_cast<void **>(&p); }
    I *operator->() const { return p; }
};

// Fixture with one fresh graph per test, seen through four interfaces, and an output whose streams
// the tests read back. A fatal failure in SetUp makes googletest skip the test body, so the tests
// use the pointers without null checks.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        media::gst::SetOutput(*capture);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, audio.out()), S_OK);
    }
    void TearDown() override {
        media::gst::SetOutput(nullptr);
        CoUninitialize();
    }

    HRESULT Render(const std::filesystem::path &p) { return graph->RenderFile(p.wstring().c_str(), nullptr); }

    // Starts from -1, which is no filter state, so a GetState that writes nothing fails every
    // comparison. State(0) asks without waiting.
    OAFilterState State(LONG timeoutMs = 200) {
        OAFilterState s = -1;
        control->GetState(timeoutMs, &s);
        return s;
    }

    // Both in units of 100 ns. An untouched pair is 0 and 0, which already meets the end condition
    // of WaitForEnd, so wait only after a Run that succeeded.
    struct Positions {
        LONGLONG current = 0, stop = 0;
    };
    // Takes both values in one call, so a comparison of current with stop is about a single
    // moment.
    Positions Read() {
        Positions p;
        seeking->GetPositions(&p.current, &p.stop);
        return p;
    }

    // Reads the positions until current reaches stop; `last` is the last read.
    testwait::Waited WaitForEnd(Positions &last) {
        return testwait::PollUntil("the position at the stop", kEndLimit, [&] {
            last = Read();
            return last.current >= last.stop;
        });
    }

    // Members are destroyed in reverse order, so the four references below are released while the
    // folder and this output still exist.
    std::shared_ptr<media::gst::CaptureOutput> capture = std::make_shared<media::gst::CaptureOutput>();
    SoundFolder folder;
    Ref<IGraphBuilder> graph;
    Ref<IMediaControl> control;
    Ref<IMediaSeeking> seeking;
    Ref<IBasicAudio> audio;
};

// A sound of 0.5 s is 5,000,000 units long.
constexpr LONGLONG kPerSecond = 10'000'000;

TEST_F(GraphTest, InterfacesShareOneCountAndTheLastReleaseFreesThePipeline) {
    // A short file could otherwise be played from the store, which needs no pipeline, and there
    // would be no pipeline whose release could be observed.
    media::gst::StreamEverySound streamed;
    ASSERT_EQ(Render(folder.Wav("t.wav", WavEncoding::kS16, Tone{})), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    IUnknown *viaGraph = nullptr, *viaAudio = nullptr;
    // COM promises the same IUnknown pointer from any interface of one object, so comparing the
    // two pointers tests identity. Each query also adds a reference, given back below before the
    // count matters.
    ASSERT_EQ(graph->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&viaGraph)), S_OK);
    ASSERT_EQ(audio->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&viaAudio)), S_OK);
    EXPECT_EQ(viaGraph, viaAudio) << "one object behind every interface";
    // Starts out non-null, so the null check below shows that the refused query itself cleared it.
    void *none = &none;
    EXPECT_EQ(graph->QueryInterface(GUID{1, 2, 3, {4}}, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    viaGraph->Release();
    viaAudio->Release();

    // Gives back three of the four references. The cast gives the list's elements one common type.
    for (auto *ref : {static_cast<IUnknown *>(control.p), static_cast<IUnknown *>(seeking.p),
                      static_cast<IUnknown *>(audio.p)})
        ref->Release();
    // Nulled so that the destructors of these Refs do not release again.
    control.p = nullptr;
    seeking.p = nullptr;
    audio.p = nullptr;
    EXPECT_FALSE(capture->stream(0).released) << "the graph reference still holds it";
    graph->Release();
    graph.p = nullptr;
    EXPECT_TRUE(ReleasedWithin(*capture, 0));
}

// The path is made by a function because some cases need the test's own folder, which does not
// exist yet when the table is initialised. Lambdas without captures convert to the plain pointer.
struct Refusal {
    const char *name;
    std::wstring (*path)(const SoundFolder &);
};

// Found by googletest when it prints the parameter; otherwise a failure would show the raw bytes
// of the struct.
void PrintTo(const Refusal &r, std::ostream *out) { *out << r.name; }

// Each name becomes part of a test name, so it must be unique and made of letters and digits. The
// two malformed paths rely on a 32-bit wchar_t: 0xD800 stands there without its partner, and
// 0x110000 is one past the last code point, 0x10FFFF.
const Refusal kRefusals[] = {
    {"Empty", [](const SoundFolder &) { return std::wstring(); }},
    {"LoneSurrogate", [](const SoundFolder &f) { return (f.path() / "a").wstring() + wchar_t(0xD800) + L".wav"; }},
    {"BeyondUnicode",
     [](const SoundFolder &f) { return (f.path() / "a").wstring() + wchar_t(0x110000) + L".wav"; }},
    {"CharacterDevice", [](const SoundFolder &) { return std::wstring(L"/dev/zero"); }},
    // Always a path: a URI naming an existing file is a missing file.
    {"Uri",
     [](const SoundFolder &f) {
         return L"file://" + f.Wav("t.wav", WavEncoding::kS16, Tone{}).wstring();
     }},
    {"PipelineDescription", [](const SoundFolder &) { return std::wstring(L"audiotestsrc ! autoaudiosink"); }},
};

class RefusalTest : public GraphTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, RenderFileFailsAndTheGraphStaysStopped) {
    const std::wstring path = GetParam().path(folder);
    EXPECT_NE(graph->RenderFile(path.c_str(), nullptr), S_OK);
    // With nothing rendered there is nothing to run, so Run has to fail as well and leave the
    // state at stopped.
    EXPECT_NE(control->Run(), S_OK);
    EXPECT_EQ(State(0), State_Stopped);
    EXPECT_EQ(capture->streamCount(), 0u) << "refused before any pipeline was built";
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(GraphTest, NullPathIsRefused) { EXPECT_NE(graph->RenderFile(nullptr, nullptr), S_OK); }

// The file decodes, so it renders and runs; the output never plays it, so
// its position never moves on from its commit and it never reads ended.
TEST_F(GraphTest, AnOutputThatNeverPlaysNeverMovesOn) {
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, Tone{});
    // Replaces the fixture's output after the graph was created but before Render, which is early
    // enough for the pipeline to use it.
    media::gst::SetOutput(std::make_shared<media::gst::Output>(
        std::vector<media::gst::StreamMaker>{media::gst::NullStreams({.stalled = true})}));
    ASSERT_EQ(Render(file), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    const Positions committed = Read();
    EXPECT_GT(committed.current, 0);
    const auto start = Clock::now();
    // Reads again and again, at most about 140 times at 5 ms apart, so that a position creeping on
    // late is caught too. The checks are fatal, so the first wrong read ends the loop.
    while (Clock::now() - start < std::chrono::milliseconds(700)) {
        ASSERT_EQ(State(), State_Running);
        const Positions p = Read();
        ASSERT_EQ(p.current, committed.current) << "moved on with nothing played";
        ASSERT_LT(p.current, p.stop);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(GraphTest, StatesAndPositionsThroughOnePlay) {
    Tone tone;
    tone.seconds = 0.5;
    ASSERT_EQ(Render(folder.Wav("t.wav", WavEncoding::kS16, tone)), S_OK);
    EXPECT_EQ(State(0), State_Stopped) << "built, not yet run";
    EXPECT_EQ(Read().current, 0);

    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(State(), State_Running) << "running from Run on";
    // Right after Run the distance to the stop is the sound's length: 5,000,000 units, give or
    // take two samples at 48 kHz, about 417 units or 42 microseconds.
    Positions p = Read();
    EXPECT_GT(p.current, 0) << "above zero once committed";
    // Counted from the commit: what is still ahead of the ear, then the sound's own length.
    EXPECT_NEAR(static_cast<double>(p.stop - p.current), kPerSecond / 2, 2.0 * kPerSecond / 48000);

    ASSERT_TRUE(WaitForEnd(p));
    EXPECT_EQ(State(), State_Running) << "it stays running after the end";
    EXPECT_EQ(p.current, p.stop);
    // Looser than at the start: 10 ms either way, so 4,900,000 to 5,100,000 passes.
    EXPECT_NEAR(static_cast<double>(p.stop), kPerSecond / 2, kPerSecond / 100);
    EXPECT_EQ(Read().current, p.current) << "the end holds";

    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(State(0), State_Stopped);
    EXPECT_EQ(Read().current, 0);
}

TEST_F(GraphTest, AnUnknownDurationNeitherFailsTheStartNorEndsThePlay) {
    // Streamed, and long enough for the parser to estimate a duration while it plays.
    media::gst::StreamEverySound streamed;
    Tone tone;
    tone.seconds = 2.0;
    const auto file = folder.Encoded("m.mp3", Codec::kMp3, tone);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Render(file), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(State(), State_Running);
    Positions p = Read();
    EXPECT_GT(p.current, 0);
    // The position at the commit. Subtracting it from a stop leaves the length the graph assumes
    // at that moment.
    const LONGLONG lead = p.current;
    // The sound lasts 2 s, so a remainder below 1 s cannot come from its real duration.
    EXPECT_LT(p.stop - lead, kPerSecond) << "this file should start without a known duration";

    // Until the end, current stays before stop, whether the duration is known or not.
    LONGLONG knownStop = 0;
    const auto ended = testwait::PollUntil("the position at the stop", kEndLimit, [&] {
        p = Read();
        if (p.current >= p.stop) return true;
        // Only a remainder above 1 s counts as a known duration; an estimate near 2 s gives about
        // 20,000,000 units and passes.
        if (p.stop - lead > kPerSecond) knownStop = p.stop;
        return false;
    });
    ASSERT_TRUE(ended) << ended;
    EXPECT_GT(knownStop, 0) << "the duration became known while playing";
    // If the end were reported early, samples would still arrive during the next 100 ms and the
    // count would grow.
    const size_t atEnd = capture->stream(0).samples.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(capture->stream(0).samples.size(), atEnd) << "reported ended while still rendering";
    // The final stop must match what was really rendered to within 50 ms, whatever was estimated
    // on the way.
    EXPECT_NEAR(static_cast<double>(p.stop) / kPerSecond, SecondsOf(capture->stream(0)), 0.05);
}

TEST_F(GraphTest, VolumeOutsideItsRangeIsRefusedAndChangesNothing) {
    // In hundredths of a decibel, so -15.05 dB, a factor of about 0.177: the sine's RMS of 0.354
    // should come out near 0.0625. The refused values lie one step outside either end of the
    // range, -10000 to 0.
    ASSERT_EQ(audio->put_Volume(-1505), S_OK);
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    ASSERT_EQ(Render(folder.Wav("t.wav", WavEncoding::kS16, Tone{})), S_OK);
    // Tried again now that a file is rendered, as the refusal must hold then too and leave -1505
    // in force.
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    ASSERT_EQ(control->Run(), S_OK);
    Positions p;
    ASSERT_TRUE(WaitForEnd(p));
    // Set before the pipeline was built, so its first buffer is quiet too.
    EXPECT_NEAR(Decibels(Rms(capture->stream(0), 0.0, 0.3) / (0.5 / std::sqrt(2.0))), -15.05, 0.1);
}

}  // namespace
}  // namespace e2e

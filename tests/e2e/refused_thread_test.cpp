// The system refuses the adapter a thread (threads or address space run
// out): whatever needed one fails, nothing is left half made for a callback
// to reach (the address sanitizer watches), and once threads come back the
// library works again without the host's help.
#include <cstdlib>
#include <fstream>

#include "e2e_fixture.h"
#include "mixer.h"
#include "null_stream.h"
#include "output_choice.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace gst = media::gst;

// ALSA's null device: opens and takes everything, with no server behind it.
class AlsaNullDevice {
public:
    AlsaNullDevice() {
        std::ofstream(path_) << "pcm.!default { type null }\n";
        setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    }
    ~AlsaNullDevice() {
        unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove(path_);
    }

private:
    const std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("chanplay-null-" + std::to_string(getpid()) + ".conf");
};

TEST(RefusedThreadTest, TheAlsaStreamWithoutItsThreadOpensNothingAndClosesSafely) {
    AlsaNullDevice device;
    gst::Mixer mixer;
    {
        auto stream = gst::MakeAlsaStream();
        ASSERT_TRUE(stream->Open(mixer, Clock::now() + 2s)) << "the null device did not open with threads to be had";
        EXPECT_TRUE(stream->alive());
    }
    {
        gst::RefuseThreads refused;
        auto stream = gst::MakeAlsaStream();
        EXPECT_FALSE(stream->Open(mixer, Clock::now() + 2s));
        EXPECT_FALSE(stream->alive());
        const auto began = Clock::now();
        stream.reset();
        EXPECT_LT(Seconds(Clock::now() - began).count(), 0.1) << "closing a stream that never started waited";
    }
}

class RefusedThreadLibraryTest : public WatchedTest {
protected:
    // A start plays within `limit`; each that did is stopped again.
    bool StartsWithin(const std::filesystem::path &file, Seconds limit) {
        const auto began = Clock::now();
        while (Clock::now() - began < limit) {
            const int32_t c = Play(file);
            if (c >= 0) {
                m_Stop(c);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// A streaming sound needs a worker thread: refused, its start fails whole.
TEST_F(RefusedThreadLibraryTest, AStreamingStartWithoutAThreadFailsAndTheNextWithOnePlays) {
    gst::SetOutput(gst::SilentOutput());
    ResetToLoadState();
    m_Init();
    gst::StreamEverySound streamed;
    const auto file = folder.Wav("two.wav", WavEncoding::kS16, Tone{});
    {
        gst::RefuseThreads refused;
        for (int i = 0; i < 3; ++i) EXPECT_LT(Play(file), 0) << "a streaming start played with no thread to be had";
        EXPECT_EQ(m_GetState(kAllChannels), 0);
    }
    EXPECT_TRUE(StartsWithin(file, 2s)) << "starts did not play once threads came back";
}

// The output's background attempt needs a thread: refused from m_Init on,
// a stream that is lost stays lost, and the next start once threads come
// back has the library try again.
TEST_F(RefusedThreadLibraryTest, AnOutputLostWhileThreadsAreRefusedIsReopenedOnceTheyComeBack) {
    gst::NullStreamKind failing;
    failing.failAfter = 300ms;
    failing.opens = 1;  // the first stream fails; the next kind of the list then plays
    gst::SetOutput(std::make_shared<gst::Output>(
        std::vector<gst::StreamMaker>{gst::NullStreams(failing), gst::NullStreams()}));
    const auto file = folder.Wav("two.wav", WavEncoding::kS16, Tone{});
    {
        gst::RefuseThreads refused;
        ResetToLoadState();
        m_Init();
        const int32_t first = Play(file);
        EXPECT_GE(first, 0) << "the stream opened at m_Init did not play";
        std::this_thread::sleep_for(600ms);  // it has failed meanwhile
        EXPECT_EQ(m_GetState(kAllChannels), 0) << "a channel of the lost stream reads playing";
        for (int i = 0; i < 3; ++i) {
            EXPECT_LT(Play(file), 0) << "a start played on a lost stream";
            std::this_thread::sleep_for(400ms);
        }
    }
    EXPECT_TRUE(StartsWithin(file, 4s)) << "the output was not reopened once threads came back";
}

}  // namespace
}  // namespace e2e

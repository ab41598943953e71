// A file rewritten in place while it plays (as `cp other.wav playing.wav`
// does: the same inode, another sample format) is never read on under its
// old header: what is heard stays at the sound's own level, on every road a
// sound takes.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "output_choice.h"
#include "server_fixture.h"
#include "sound_measures.h"

namespace e2e {
namespace {

// A -23 dBFS sine (RMS), as the fault was found with.
constexpr double kAmplitude = 0.1;
constexpr double kBlock = 0.01;

struct Road {
    const char *name;
    double seconds;       // of the file first played
    double rewriteAfter;  // seconds after m_Play returned
    std::optional<media::gst::StreamRoad> streamed;  // by that road instead of the store
};

void PrintTo(const Road &road, std::ostream *out) { *out << road.name; }

const Road kRoads[] = {
    // Long enough that its decode after the start is still under way when the file changes.
    {"StoredWhileDecoding", 40.0, 0.0, std::nullopt},
    {"Stored", 2.0, 0.3, std::nullopt},
    {"StreamedByDecoder", 2.0, 0.3, media::gst::StreamRoad::kDecoder},
    {"Streamed", 2.0, 0.3, media::gst::StreamRoad::kPipeline},
};

class ChangedFileTest : public ServerTest, public ::testing::WithParamInterface<Road> {};

// Writes `bytes` over the file at `path`, keeping its inode.
void RewriteInPlace(const std::filesystem::path &path, const std::vector<char> &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

TEST_P(ChangedFileTest, ARewrittenFileNeverPlaysAsNoise) {
    const Road road = GetParam();
    std::optional<media::gst::StreamEverySound> streamed;
    if (road.streamed) streamed.emplace(*road.streamed);
    Tone tone;
    tone.rate = kRate;
    tone.seconds = road.seconds;
    tone.amplitude = kAmplitude;
    const auto playing = folder.Wav("playing.wav", WavEncoding::kS16, tone);
    // The same tone in another sample format: read as 16-bit, its bytes are noise.
    tone.seconds = 2.0;
    const auto other = folder.Wav("other.wav", WavEncoding::kF32, tone);
    std::ifstream in(other, std::ios::binary);
    const std::vector<char> otherBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(otherBytes.empty());

    auto recording = server.Record();
    ASSERT_TRUE(recording) << "could not record the server";
    const int32_t c = Play(playing);
    ASSERT_GE(c, 0);
    std::this_thread::sleep_for(Seconds(road.rewriteAfter));
    RewriteInPlace(playing, otherBytes);
    std::this_thread::sleep_for(Seconds(1.5));
    m_Stop(kAllChannels);
    std::this_thread::sleep_for(Seconds(0.2));
    const auto heard = recording->samplesUntilNow();

    const long onset = soundserver::FirstAbove(heard, 1e-4f);
    ASSERT_GE(onset, 0) << "the sound was not heard";
    const double own = kAmplitude / std::sqrt(2.0);
    double loudest = 0.0;
    for (long at = onset; at + Samples(kBlock) <= static_cast<long>(heard.size()); at += Samples(kBlock))
        loudest = std::max(loudest, soundserver::Rms(heard, at, at + Samples(kBlock)));
    std::printf("%s: loudest 10 ms %+.1f dB against the sound's own level\n", road.name, Db(loudest / own));
    EXPECT_LT(Db(loudest / own), 1.0) << "louder than the sound itself: new bytes read under the old header";

    // The next start reads the file as it is now.
    auto second = server.Record();
    ASSERT_TRUE(second) << "could not record the server";
    ASSERT_GE(Play(playing), 0);
    std::this_thread::sleep_for(Seconds(0.6));
    m_Stop(kAllChannels);
    const auto again = second->samplesUntilNow();
    const long next = soundserver::FirstAbove(again, 1e-4f);
    ASSERT_GE(next, 0) << "the rewritten file was not heard";
    EXPECT_NEAR(Db(soundserver::Rms(again, next + Samples(0.1), next + Samples(0.4)) / own), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ChangedFileTest, ::testing::ValuesIn(kRoads),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e

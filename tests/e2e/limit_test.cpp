// A child process with a resource nearly exhausted, limited before or after
// m_Init: every call returns with a result (no abort, no crash, no hang),
// and once the limit is lifted the next start works. What the child saw
// comes back as its exit status; its stderr is kept.
#include <fcntl.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <fstream>

#include "address_space.h"
#include "test_child.h"
#include "server_fixture.h"

namespace e2e {
namespace {

enum ChildResult {
    kHeard = 10,             // the first start played, and the one after the lift
    kStartedAfterLift = 11,  // the first gave -1, the one after the lift played
    kFailedAfterLift = 12,
    kNotAsBeforeInit = 13,  // a refused m_Init left calls answering otherwise than before m_Init
};

// What the child's mapped size is now, in bytes.
rlim_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    rlim_t kb = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> kb) break;
    return kb * 1024;
}

testchild::Outcome RunLimited(int resource, rlim_t headroom, const std::filesystem::path &file, Seconds limit,
                              bool limitedAtInit) {
    return testchild::Run(
        [&] {
            if (!limitedAtInit) m_Init();  // a host that runs short after it started
            const bool frameworkBefore = gst_is_initialized();
            rlimit original{};
            getrlimit(resource, &original);
            rlimit tight = original;
            if (resource == RLIMIT_NOFILE) {
                int open = 0;
                for (int fd = 0; fd < 4096; ++fd)
                    if (fcntl(fd, F_GETFD) != -1) ++open;
                tight.rlim_cur = static_cast<rlim_t>(open) + headroom;
            } else {
                tight.rlim_cur = MappedBytes() + headroom;
            }
            setrlimit(resource, &tight);
            if (limitedAtInit) m_Init();
            const int32_t first = m_Play(file.wstring().c_str(), 16, 0);
            // A refused m_Init starts nothing: calls answer as before it.
            const bool asBeforeInit = m_GetState(kAllChannels) == 0 && m_Volume(0, 8) == -1 &&
                                      m_Stop(kAllChannels) == 0 && (frameworkBefore || !gst_is_initialized());
            m_Stop(kAllChannels);
            setrlimit(resource, &original);
            // The next m_Init tries again.
            if (limitedAtInit) m_Init();
            const int32_t after = m_Play(file.wstring().c_str(), 16, 0);
            m_Dispose();
            if (limitedAtInit && first < 0 && !asBeforeInit) _exit(kNotAsBeforeInit);
            _exit(after < 0 ? kFailedAfterLift : first >= 0 ? kHeard : kStartedAfterLift);
        },
        limit);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Their runtimes need address space for shadow memory and descriptors of
// their own, and exit with their own status when they lack them.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

enum class First { kEither, kFails, kPlays };

struct LimitCase {
    const char *name;
    int resource;
    rlim_t headroom;
    bool atInit;  // the limit is there before m_Init, which is called again once it is lifted
    First first;
    bool quiet;   // nothing on stderr
};

void PrintTo(const LimitCase &c, std::ostream *out) { *out << c.name; }

class ResourceLimitTest : public ::testing::Test, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ResourceLimitTest, EveryCallGivesAResultAndTheNextStartWorksOnceTheLimitIsLifted) {
    const LimitCase &k = GetParam();
    if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs the resource itself";
    soundserver::Server server;
    ASSERT_TRUE(server.Start());
    SoundFolder folder;
    Tone tone;
    tone.seconds = 0.3;
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, tone);
    // Two starts, each within its bound, two m_Init and m_Dispose around them.
    const auto run = RunLimited(k.resource, k.headroom, file, Seconds(20), k.atInit);
    ASSERT_FALSE(run.hung()) << k.name << ": the child hung; its stderr:\n" << run.stderrText;
    ASSERT_FALSE(run.died()) << k.name << ": the child died of signal " << run.status - 128 << "; its stderr:\n"
                             << run.stderrText;
    const int expected = k.first == First::kPlays ? kHeard : kStartedAfterLift;
    if (k.first == First::kEither) {
        EXPECT_TRUE(run.status == kHeard || run.status == kStartedAfterLift) << k.name << ": exit " << run.status;
    } else {
        EXPECT_EQ(run.status, expected) << k.name << "; stderr:\n" << run.stderrText;
    }
    if (k.quiet) {
        EXPECT_EQ(run.stderrText, "") << k.name;
    }
    std::printf("%s: first start %s\n", k.name, run.status == kHeard ? "played" : "gave -1");
}

constexpr rlim_t kMiB = 1u << 20;

const LimitCase kLimits[] = {
    {"FourDescriptorsFree", RLIMIT_NOFILE, 4, false, First::kEither, false},
    {"OneDescriptorFree", RLIMIT_NOFILE, 1, false, First::kEither, false},
    {"NoDescriptorFree", RLIMIT_NOFILE, 0, false, First::kEither, false},
    {"NoDescriptorFreeAtInit", RLIMIT_NOFILE, 0, true, First::kFails, false},
    {"FourDescriptorsFreeAtInit", RLIMIT_NOFILE, 4, true, First::kFails, false},
    // Less address space than a start or m_Init takes: refused before the
    // framework allocates, so it neither aborts nor speaks.
    {"AddressSpaceAtUse", RLIMIT_AS, 0, false, First::kFails, true},
    {"AddressSpaceFourMegabytesAbove", RLIMIT_AS, 4 * kMiB, false, First::kFails, true},
    // A stored sound's start makes no thread or pipeline: a little room is
    // enough for it to decode the file on the start's own thread and play.
    {"AddressSpaceSixteenMegabytesAbove", RLIMIT_AS, 16 * kMiB, false, First::kEither, true},
    {"AddressSpaceThirtyTwoMegabytesAbove", RLIMIT_AS, 32 * kMiB, false, First::kPlays, true},
    {"AddressSpaceAtUseAtInit", RLIMIT_AS, 0, true, First::kFails, true},
    {"AddressSpaceFourMegabytesAboveAtInit", RLIMIT_AS, 4 * kMiB, true, First::kFails, true},
    {"AddressSpaceEightMegabytesAboveAtInit", RLIMIT_AS, 8 * kMiB, true, First::kFails, true},
    // Room for what the calls take: they are not refused, and play.
    {"AddressSpaceRoomForAStart", RLIMIT_AS, media::kRoomPerGraph + 16 * kMiB, false, First::kPlays, true},
    {"AddressSpaceRoomForInitAndAStart", RLIMIT_AS, media::kRoomToStartFramework + media::kRoomPerGraph + 16 * kMiB,
     true, First::kPlays, true},
};

INSTANTIATE_TEST_SUITE_P(Limits, ResourceLimitTest, ::testing::ValuesIn(kLimits),
                         [](const auto &p) { return std::string(p.param.name); });

// With no output at all the library says nothing on stderr: the start just fails.
TEST(QuietTest, NoOutputAtAllWritesNothingOnStderr) {
    soundserver::Server server;  // its folder, never started: no server to reach
    SoundFolder folder;
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, Tone{});
    const auto run = RunLimited(RLIMIT_NOFILE, 1024, file, Seconds(20), false);
    EXPECT_EQ(run.status, kFailedAfterLift) << "both starts give -1";
    EXPECT_EQ(run.stderrText, "");
}

// A host that ends without m_Dispose, with a sound playing, one kept at rest
// and one fading out: the process exits cleanly and quietly.
TEST(ExitTest, AHostThatNeverDisposesExitsCleanly) {
    soundserver::Server server;
    ASSERT_TRUE(server.Start());
    SoundFolder folder;
    Tone tone;
    tone.seconds = 2.0;
    const auto file = folder.Wav("t.wav", WavEncoding::kS16, tone);
    const auto run = testchild::Run(
        [&] {
            m_Init();
            const int32_t kept = m_Play(file.wstring().c_str(), 16, 0);
            m_Stop(kept);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its fade is over: at rest
            const int32_t fading = m_Play(file.wstring().c_str(), 16, 0);
            const int32_t playing = m_Play(file.wstring().c_str(), 16, 0);
            m_Stop(fading);
            std::exit(kept == 0 && fading == 1 && playing == 2 ? 0 : 1);  // static destructors run
        },
        Seconds(20));
    ASSERT_FALSE(run.hung()) << "the host did not exit";
    ASSERT_FALSE(run.died()) << "killed by signal " << run.status - 128 << "; stderr:\n" << run.stderrText;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.stderrText, "");
}

}  // namespace
}  // namespace e2e

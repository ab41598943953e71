// Memory refused on the way down: a stop whose release cannot allocate
// still ends the channel and lets its pipeline go, with nothing thrown out
// of a destructor and nothing left for a callback to reach (the address
// sanitizer watches). Allocations are refused on the test's own thread
// only, by this program's operator new.
#include <cstdlib>
#include <new>

#include "e2e_fixture.h"
#include "null_stream.h"
#include "output_choice.h"

namespace {
thread_local bool t_refused = false;
}  // namespace

// Both through malloc and free, so that a block allocated before a refusal
// is freed the same way after it.
void *operator new(std::size_t size) {
    if (t_refused) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return ::operator new(size); }
// The compiler pairs these with the operator new above, not with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace e2e {
namespace {

using namespace std::chrono_literals;

// No allocation succeeds on this thread while it lives.
struct RefuseMemory {
    RefuseMemory() { t_refused = true; }
    ~RefuseMemory() { t_refused = false; }
};

class RefusedAllocationTest : public WatchedTest {
protected:
    void SetUp() override {
        media::gst::SetOutput(media::gst::SilentOutput());
        ResetToLoadState();
        m_Init();
    }
};

TEST_F(RefusedAllocationTest, AStopWhoseReleaseCannotAllocateEndsTheChannelAndLetsItsPipelineGo) {
    media::gst::StreamEverySound streamed;
    Tone tone;
    tone.seconds = 3.0;
    const auto file = folder.Wav("three.wav", WavEncoding::kS16, tone);
    for (int round = 0; round < 3; ++round) {
        const int32_t c = m_Play(file.wstring().c_str(), 16, 0);
        ASSERT_GE(c, 0) << "round " << round;
        ASSERT_EQ(m_GetState(c), 1);
        int32_t stopped = 0;
        {
            RefuseMemory refused;
            stopped = m_Stop(c);
        }
        EXPECT_TRUE(stopped == 0 || stopped == CHANPLAY_FAILED) << stopped;
        if (stopped != 0) {
            EXPECT_EQ(m_Stop(c), 0) << "the stop once memory came back";
        }
        EXPECT_EQ(m_GetState(c), 0) << "round " << round;
    }
    // Every channel is reclaimed, and plays.
    for (int32_t i = 0; i < kChannelCount; ++i) EXPECT_GE(m_Play(file.wstring().c_str(), 16, 0), 0) << "start " << i;
    EXPECT_EQ(m_GetState(kAllChannels), 1);
}

}  // namespace
}  // namespace e2e

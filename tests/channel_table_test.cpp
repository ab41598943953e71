#include <mutex>
#include <thread>

#include "player_fixture.h"

namespace testgraph {
namespace {

class ChannelTableTest : public PlayerTest {
protected:
    // Frees `channel` and gives its references back at once.
    static void Release(int32_t channel) {
        TakenRefs taken;
        std::lock_guard lock(g_tableLock);
        ReleaseChannel(channel, taken);
    }
};

TEST_F(ChannelTableTest, ReleaseAllOnEmptyTableDoesNothing) {
    Release(kAllChannels);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c));
    EXPECT_EQ(media.createCalls(), 0);
}

TEST_F(ChannelTableTest, OutOfRangeReleasesNothing) {
    Graph &g = Occupy(3);
    for (int32_t channel : {8, -2, 100, INT32_MIN, INT32_MAX}) Release(channel);
    EXPECT_FALSE(Free(3));
    for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(g.released(Ref(kind)), 0);
}

TEST_F(ChannelTableTest, ReleasesOneChannelOnly) {
    Graph &two = Occupy(2);
    Graph &five = Occupy(5);
    Release(2);
    EXPECT_TRUE(Free(2));
    EXPECT_FALSE(Free(5));
    for (int kind = 0; kind < kRefKinds; ++kind) {
        EXPECT_EQ(two.released(Ref(kind)), 1);
        EXPECT_EQ(five.released(Ref(kind)), 0);
    }
    Release(2);  // already free: nothing more given back
    EXPECT_EQ(two.released(kGraph), 1);
}

TEST_F(ChannelTableTest, ReleaseAllFreesEveryChannel) {
    for (int32_t c : {0, 4, 7}) Occupy(c);
    Release(kAllChannels);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c));
    EXPECT_EQ(media.outstanding(), 0);
}

TEST_F(ChannelTableTest, PartlyFilledChannelIsFreedCompletely) {
    Graph &g = Occupy(6, {}, false, /*graph and control*/ 2);
    Release(6);
    EXPECT_TRUE(Free(6));
    EXPECT_EQ(g.released(kGraph), 1);
    EXPECT_EQ(g.released(kControl), 1);
    EXPECT_EQ(g.handedOut(kAudio), 0);
}

// The table lets go of a channel at once; its references are given back
// only when their holder goes, after the table is no longer held.
TEST_F(ChannelTableTest, TakenReferencesAreGivenBackWhenTheirHolderGoes) {
    Graph &one = Occupy(1);
    Graph &seven = Occupy(7);
    {
        TakenRefs taken;
        {
            std::lock_guard lock(g_tableLock);
            ReleaseChannel(kAllChannels, taken);
        }
        EXPECT_TRUE(Free(1));
        EXPECT_TRUE(Free(7));
        EXPECT_EQ(one.released(kGraph), 0) << "given back while the table may still be held";
        EXPECT_EQ(media.outstanding(), 8);
    }
    for (int kind = 0; kind < kRefKinds; ++kind) {
        EXPECT_EQ(one.released(Ref(kind)), 1);
        EXPECT_EQ(seven.released(Ref(kind)), 1);
    }
    EXPECT_EQ(media.outstanding(), 0);
}

TEST_F(ChannelTableTest, InitReturnsZeroAndGivesBackWhatTheTableHeld) {
    Graph &a = Occupy(1);
    Graph &b = Occupy(4, {}, true, 3);
    g_playCursor = 4;
    EXPECT_EQ(m_Init(), 0);
    for (int32_t c = 0; c < kChannelCount; ++c) EXPECT_TRUE(Free(c));
    for (int kind = 0; kind < kRefKinds; ++kind) EXPECT_EQ(a.released(Ref(kind)), 1);
    EXPECT_EQ(b.released(kAudio), 1);
    EXPECT_EQ(media.outstanding(), 0);
    EXPECT_EQ(g_playCursor, 4) << "re-init keeps the round-robin position";
    // The cursor moves before the search, so 4 becomes 5, and channel 5 is free.
    EXPECT_EQ(m_Play(L"next.wav", 16, 0), 5);
}

// The tests' copy of the player checks every use of the table against its
// lock, so that a read without it fails any test that takes that road, not
// only the thread sanitizer's stage. Without the lock, and with it held by
// another thread, a use aborts.
TEST(ChannelTableLockDeathTest, AUseWithoutTheTableLockAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Channels(), "channel table used without its lock");
    EXPECT_DEATH(
        {
            std::thread holder([] {
                g_tableLock.lock();  // held, and never let go, by another thread
            });
            holder.join();
            Channels();
        },
        "channel table used without its lock");
    std::lock_guard lock(g_tableLock);
    EXPECT_EQ(Channels().graph[0], nullptr) << "held here: used";
}

TEST_F(ChannelTableTest, InitReturnsZeroEvenWithoutAFilterGraphClass) {
    ::media::RegisterClass(CLSID_FilterGraph, nullptr);
    EXPECT_EQ(m_Init(), 0);
    EXPECT_EQ(m_Play(L"a.wav", 16, 0), -1) << "shows only as a failed start";
}

TEST(ComLayer, CreationNeedsAnInitialisedApartment) {
    TestMedia media;
    // Initialisations left by earlier tests are undone one per pass, until creation itself reports
    // that none remains.
    while (true) {
        void *ref = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref);
        if (hr == CO_E_NOTINITIALIZED) break;
        ASSERT_EQ(hr, S_OK);
        static_cast<IUnknown *>(ref)->Release();
        CoUninitialize();
    }
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    void *ref = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 0x4, IID_IGraphBuilder, &ref), REGDB_E_CLASSNOTREG)
        << "only in-process servers exist here";
    EXPECT_EQ(CoCreateInstance(IID_IBasicAudio, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, nullptr), E_POINTER);
    // One for the S_OK and one for the S_FALSE above: both were counted.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref), CO_E_NOTINITIALIZED);
    std::string why;
    EXPECT_TRUE(media.AllReleasedOnce(&why)) << why;
}

}  // namespace
}  // namespace testgraph

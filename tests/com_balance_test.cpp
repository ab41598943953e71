// COM as a host finds it after m_Dispose: only the library's own successful
// initialisations are undone, on the thread that made them.
#include <gtest/gtest.h>

#include <thread>

#include "chanplay.h"
#include "class_registry.h"
#include "load_state.h"
#include "test_media.h"

namespace testgraph {
namespace {

template <class F>
void OnThread(F body) {
    std::thread(body).join();
}

// Whether the calling thread still has COM: a fresh initialisation answers
// S_OK when it had none, S_FALSE when it had. Undone again at once.
HRESULT ThreadInitialisedAnswer(DWORD model) {
    const HRESULT hr = CoInitializeEx(nullptr, model);
    if (hr == S_OK || hr == S_FALSE) CoUninitialize();
    return hr;
}

// What a graph creation gives: CO_E_NOTINITIALIZED once no thread's COM lives.
HRESULT CreateAGraph() {
    void *ref = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref);
    if (ref) static_cast<IUnknown *>(ref)->Release();
    return hr;
}

class ComBalanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToLoadState();
        ASSERT_EQ(CreateAGraph(), CO_E_NOTINITIALIZED) << "an earlier test left COM initialised";
    }
    void TearDown() override {
        EXPECT_EQ(CreateAGraph(), CO_E_NOTINITIALIZED) << "left COM initialised";
        std::string why;
        EXPECT_TRUE(media.AllReleasedOnce(&why)) << why;
    }

    TestMedia media;
};

// A GUI program's thread: its apartment is of the other kind, so m_Init's
// initialisation fails and m_Dispose must not undo the host's.
TEST_F(ComBalanceTest, AHostApartmentOfTheOtherKindIsLeftAsItWas) {
    OnThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE) << "what m_Init meets";
        EXPECT_EQ(m_Init(), 0);
        OnThread([] {
            const int32_t c = m_Play(L"worker.wav", 16, 0);
            EXPECT_EQ(c, 0) << "a start from a worker thread";
            EXPECT_EQ(m_GetState(c), 1);
        });
        m_Dispose();
        EXPECT_EQ(CreateAGraph(), S_OK) << "the host's own COM still works";
        EXPECT_EQ(ThreadInitialisedAnswer(COINIT_APARTMENTTHREADED), S_FALSE) << "still in its apartment";
        CoUninitialize();  // the host's own, which now balances
    });
}

TEST_F(ComBalanceTest, InitTwiceIsUndoneTwice) {
    OnThread([] {
        EXPECT_EQ(m_Init(), 0);
        EXPECT_EQ(m_Init(), 0);
        m_Dispose();
        EXPECT_EQ(ThreadInitialisedAnswer(COINIT_MULTITHREADED), S_OK) << "both of m_Init's undone";
    });
}

// A second m_Dispose, or one with no m_Init on this thread, has nothing of
// its own to undo: the host's initialisation stays.
TEST_F(ComBalanceTest, DisposeWithNothingOfOursUndoesNothing) {
    OnThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        m_Dispose();
        EXPECT_EQ(m_Init(), 0);
        m_Dispose();
        m_Dispose();
        EXPECT_EQ(ThreadInitialisedAnswer(COINIT_MULTITHREADED), S_FALSE) << "the host's own is still there";
        CoUninitialize();
    });
}

// The initialising thread's COM can only be undone on it; the disposing
// thread's own stays as it was.
TEST_F(ComBalanceTest, DisposeFromAnotherThreadLeavesEachThreadsOwnCom) {
    OnThread([] {
        EXPECT_EQ(m_Init(), 0);
        OnThread([] {
            ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            EXPECT_EQ(m_Play(L"a.wav", 16, 0), 0);
            m_Dispose();
            EXPECT_EQ(m_GetState(-1), 0);
            EXPECT_EQ(ThreadInitialisedAnswer(COINIT_APARTMENTTHREADED), S_FALSE);
            CoUninitialize();
        });
        EXPECT_EQ(ThreadInitialisedAnswer(COINIT_MULTITHREADED), S_FALSE) << "not undone from the other thread";
        // A session begun and ended here undoes both of this thread's.
        EXPECT_EQ(m_Init(), 0);
        m_Dispose();
        EXPECT_EQ(ThreadInitialisedAnswer(COINIT_MULTITHREADED), S_OK);
    });
}

// What the graphs had been told when m_Dispose ended COM: on the platform
// an object released after its apartment is gone may crash, and the
// adapter closes its output then.
struct AtComEnd {
    TestMedia *media = nullptr;
    bool seen = false;
    int outstanding = -1;
    int unstopped = -1;
};
AtComEnd g_atComEnd;

void NoteComEnd() {
    if (!g_atComEnd.media || g_atComEnd.seen) return;
    g_atComEnd.seen = true;
    g_atComEnd.outstanding = g_atComEnd.media->outstanding();
    g_atComEnd.unstopped = 0;
    for (size_t i = 0; i < g_atComEnd.media->graphCount(); ++i)
        if (g_atComEnd.media->graph(i).stopCalls() == 0) ++g_atComEnd.unstopped;
}

TEST_F(ComBalanceTest, DisposeStopsAndReleasesEveryChannelBeforeItEndsCom) {
    g_atComEnd = {&media};
    media::SetUninitializeHandler(NoteComEnd);
    OnThread([] {
        EXPECT_EQ(m_Init(), 0);
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(m_Play(L"playing.wav", 16, 0), c);
        EXPECT_EQ(m_GetState(kAllChannels), 1);
        m_Dispose();
    });
    media::SetUninitializeHandler(nullptr);
    EXPECT_TRUE(g_atComEnd.seen) << "m_Dispose never ended the COM m_Init began";
    EXPECT_EQ(g_atComEnd.unstopped, 0) << "graphs not yet stopped when COM ended";
    EXPECT_EQ(g_atComEnd.outstanding, 0) << "references still held when COM ended";
    g_atComEnd = {};
}

TEST(ComLayer, EachThreadKeepsItsOwnCountAndModel) {
    OnThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "the failure counted for nothing";
        OnThread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "another thread's first";
            CoUninitialize();
            CoUninitialize();  // nothing of this thread's left: undoes no other's
        });
        EXPECT_EQ(CreateAGraph(), REGDB_E_CLASSNOTREG) << "still initialised, and no graph class here";
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CreateAGraph(), CO_E_NOTINITIALIZED);
    });
}

}  // namespace
}  // namespace testgraph

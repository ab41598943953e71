// A library as just loaded, over the test graph, checked on the way out:
// every reference the player obtained must have been given back once.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "channel_table.h"
#include "load_state.h"
#include "chanplay.h"
#include "class_registry.h"
#include "test_graph.h"

namespace testgraph {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetToLoadState();
        m_Init();
        TestMedia::ResetExitHooks();
    }

    void TearDown() override {
        g_playBusy.store(0);
        m_Dispose();
        std::string why;
        EXPECT_TRUE(media.AllReleasedOnce(&why)) << why;
    }

    // Puts a graph on channel c as m_Play would, without m_Play; `kinds`
    // says how many of graph, control, audio, seeking it gets.
    Graph &Occupy(int32_t c, const Script &script = {}, bool run = true, int kinds = kRefKinds) {
        media.Queue(script);
        void *ref = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &ref), S_OK);
        g_channels.graph[c] = static_cast<IGraphBuilder *>(ref);
        IUnknown *g = g_channels.graph[c];
        if (kinds > kControl) g->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&g_channels.control[c]));
        if (kinds > kAudio) g->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&g_channels.audio[c]));
        if (kinds > kSeeking) g->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&g_channels.seeking[c]));
        if (run && g_channels.control[c]) g_channels.control[c]->Run();
        return *media.GraphOf(g_channels.graph[c]);
    }

    Graph &GraphOn(int32_t c) { return *media.GraphOf(g_channels.graph[c]); }

    static bool Free(int32_t c) {
        return !g_channels.graph[c] && !g_channels.control[c] && !g_channels.audio[c] && !g_channels.seeking[c];
    }

    TestMedia media;
};

}  // namespace testgraph

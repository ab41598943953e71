// A library as just loaded, over the test graph, checked on the way out:
// every reference the player obtained must have been given back once.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channel_table.h"
#include "load_state.h"
#include "chanplay.h"
#include "class_registry.h"
#include "test_media.h"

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
        std::lock_guard lock(g_tableLock);
        ChannelTable &table = Channels();
        table.graph[c] = static_cast<IGraphBuilder *>(ref);
        IUnknown *g = table.graph[c];
        if (kinds > kControl) g->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&table.control[c]));
        if (kinds > kAudio) g->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&table.audio[c]));
        if (kinds > kSeeking) g->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&table.seeking[c]));
        if (run && table.control[c]) table.control[c]->Run();
        return *media.GraphOf(table.graph[c]);
    }

    Graph &GraphOn(int32_t c) { return *media.GraphOf(TableNow().graph[c]); }

    static bool Free(int32_t c) {
        const ChannelTable table = TableNow();
        return !table.graph[c] && !table.control[c] && !table.audio[c] && !table.seeking[c];
    }

    TestMedia media;
};

// A start on another thread, held inside its start-up wait (its graph's
// first state query) until Finish: for as long as it is held, a start is in
// progress.
class HeldStart {
public:
    explicit HeldStart(TestMedia &media, const wchar_t *path = L"held.wav") : gate_(std::make_shared<Gate>()) {
        Script script;
        // The gate is shared: the graph, and this hook, outlive the object.
        script.onGetState = [gate = gate_] {
            std::unique_lock lock(gate->lock);
            if (gate->held) return;
            gate->held = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        };
        media.Queue(script);
        thread_ = std::thread([this, path] { result_ = m_Play(path, 16, 0); });
        std::unique_lock lock(gate_->lock);
        gate_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate_->held; });
    }
    ~HeldStart() { Finish(); }
    HeldStart(const HeldStart &) = delete;
    HeldStart &operator=(const HeldStart &) = delete;

    // The start reached its start-up wait and waits there.
    bool held() const {
        std::lock_guard lock(gate_->lock);
        return gate_->held && !gate_->open;
    }
    // Lets the start go on; what m_Play returned.
    int32_t Finish() {
        {
            std::lock_guard lock(gate_->lock);
            gate_->open = true;
        }
        gate_->changed.notify_all();
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_;
    std::thread thread_;
    int32_t result_ = -100;
};

}  // namespace testgraph

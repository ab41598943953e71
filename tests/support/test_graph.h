// A scriptable filter graph for tests: it plays no sound but reports
// whatever states and positions the test sets, fails any step on request,
// and counts every call and every reference (test_media.h makes them).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graph_services.h"

namespace testgraph {

enum Ref { kGraph = 0, kControl, kAudio, kSeeking, kRefKinds };

// How a graph behaves; taken when it is created, changeable later through Graph.
// A failure code hands out no reference; a success code, zero or not, does
// unless the step is scripted empty.
struct Script {
    HRESULT createResult = S_OK;
    bool createEmpty = false;  // no reference
    HRESULT queryResult[kRefKinds] = {};
    bool queryEmpty[kRefKinds] = {};
    HRESULT renderResult = S_OK;
    LONG stateAfterRun = State_Running;
    int pausedPollsAfterRun = 0;    // state queries answered paused before the run shows
    int runningPollsAfterStop = 0;  // state queries still answered running after Stop
    // Time the change to the state after Run takes; GetState waits for it
    // up to its timeout, then answers paused while it is still under way.
    std::chrono::milliseconds runTakes{0};
    LONGLONG current = 1;
    LONGLONG stop = 100;
    HRESULT volumeResult = S_OK;
    // Runs inside every GetState, before it answers, without the graph's lock.
    std::function<void()> onGetState;
    // Runs inside every Stop, without the graph's lock.
    std::function<void()> onStop;
};

// What a graph was told, in order. State and position queries are only
// counted; each event carries how many state queries came before it, which
// places it among them.
enum class Call { Query, Render, Run, Stop, Volume, Release };
struct Event {
    Call call;
    int64_t value;  // the interface kind for Query and Release, the level for Volume
    int stateQueriesBefore;
    bool operator==(const Event &) const = default;
};

class TestMedia;

class Graph {
public:
    explicit Graph(const Script &script)
        : script_(script), current_(script.current), stop_(script.stop), onGetState_(script.onGetState) {}

    void SetState(LONG state);
    void SetPositions(LONGLONG current, LONGLONG stop);
    void SetVolumeResult(HRESULT hr);
    void SetRunningPollsAfterStop(int polls);
    void OnGetState(std::function<void()> hook);

    LONG state() const;
    int getStateCalls() const;
    int getPositionsCalls() const;
    int runCalls() const;
    int stopCalls() const;
    std::vector<LONG> volumes() const;
    std::wstring renderedPath() const;
    int renderCalls() const;
    int handedOut(Ref kind) const;
    int released(Ref kind) const;
    std::vector<Event> events() const;

    // Interface calls, made by the graph's references.
    HRESULT Query(TestMedia &media, Ref kind, void **object);
    HRESULT RenderFile(LPCWSTR file);
    HRESULT Run();
    HRESULT Stop();
    HRESULT GetState(LONG timeoutMs, OAFilterState *state);
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop);
    HRESULT PutVolume(LONG volume);
    void CountRelease(Ref kind);

private:
    mutable std::mutex lock_;
    Script script_;
    LONG state_ = State_Stopped;
    int pausedPolls_ = 0;
    int runningPolls_ = 0;
    std::chrono::steady_clock::time_point runDone_{};  // when a change begun by Run completes
    LONGLONG current_;
    LONGLONG stop_;
    int getStateCalls_ = 0, getPositionsCalls_ = 0, runCalls_ = 0, stopCalls_ = 0, renderCalls_ = 0;
    std::vector<LONG> volumes_;
    std::wstring path_;
    int handedOut_[kRefKinds] = {};
    int released_[kRefKinds] = {};
    std::function<void()> onGetState_;
    std::vector<Event> events_;

    void Log(Call call, int64_t value) { events_.push_back({call, value, getStateCalls_}); }
};

}  // namespace testgraph

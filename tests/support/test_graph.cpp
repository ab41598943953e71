/*
 * Plays a DirectShow filter graph from a script: calls return the scripted results and are counted
 * and logged for the test to read. Run and Stop set up a change of state, and GetState plays it
 * out, by time or by number of polls. Query counts the references it hands out and CountRelease
 * those given back, so a test can compare the two. The test's hooks are called without lock_ held,
 * so they may call the graph themselves.
 */
#include "test_graph.h"

#include <algorithm>
#include <thread>

#include "test_media.h"

namespace testgraph {

void Graph::SetState(LONG state) {
    std::lock_guard l(lock_);
    state_ = state;
    // Drops whatever Run or Stop left pending, so the next GetState reports this state straight
    // away.
    pausedPolls_ = runningPolls_ = 0;
    runDone_ = {};
}
void Graph::SetPositions(LONGLONG current, LONGLONG stop) {
    std::lock_guard l(lock_);
    current_ = current;
    stop_ = stop;
}
void Graph::SetVolumeResult(HRESULT hr) {
    std::lock_guard l(lock_);
    script_.volumeResult = hr;
}
void Graph::SetRunningPollsAfterStop(int polls) {
    std::lock_guard l(lock_);
    // Read by the next Stop; a countdown already under way keeps its number.
    script_.runningPollsAfterStop = polls;
}
void Graph::OnGetState(std::function<void()> hook) {
    std::lock_guard l(lock_);
    onGetState_ = std::move(hook);
}

LONG Graph::state() const {
    std::lock_guard l(lock_);
    return state_;
}
int Graph::getStateCalls() const {
    std::lock_guard l(lock_);
    return getStateCalls_;
}
int Graph::getPositionsCalls() const {
    std::lock_guard l(lock_);
    return getPositionsCalls_;
}
int Graph::runCalls() const {
    std::lock_guard l(lock_);
    return runCalls_;
}
int Graph::stopCalls() const {
    std::lock_guard l(lock_);
    return stopCalls_;
}
std::vector<LONG> Graph::volumes() const {
    std::lock_guard l(lock_);
    return volumes_;
}
std::wstring Graph::renderedPath() const {
    std::lock_guard l(lock_);
    return path_;
}
int Graph::renderCalls() const {
    std::lock_guard l(lock_);
    return renderCalls_;
}
int Graph::handedOut(Ref kind) const {
    std::lock_guard l(lock_);
    return handedOut_[kind];
}
int Graph::released(Ref kind) const {
    std::lock_guard l(lock_);
    return released_[kind];
}
std::vector<Event> Graph::events() const {
    std::lock_guard l(lock_);
    return events_;
}

HRESULT Graph::Query(TestMedia &media, Ref kind, void **object) {
    {
        std::lock_guard l(lock_);
        Log(Call::Query, kind);
        // A scripted failure, or a success that is to come without an object, leaves the caller's
        // pointer untouched and counts no reference.
        if (script_.queryResult[kind] < 0 || script_.queryEmpty[kind]) return script_.queryResult[kind];
        ++handedOut_[kind];
    }
    *object = media.NewReference(*this, media.Share(*this), kind);
    return script_.queryResult[kind];
}

HRESULT Graph::RenderFile(LPCWSTR file) {
    std::lock_guard l(lock_);
    ++renderCalls_;
    Log(Call::Render, 0);
    path_ = file ? file : L"";
    return script_.renderResult;
}
HRESULT Graph::Run() {
    std::lock_guard l(lock_);
    ++runCalls_;
    Log(Call::Run, 0);
    // A run that takes time shows as paused until runDone_ has passed; otherwise the final state
    // is set now, though GetState may first report the scripted paused polls.
    state_ = script_.runTakes.count() > 0 ? State_Paused : script_.stateAfterRun;
    runDone_ = script_.runTakes.count() > 0 ? std::chrono::steady_clock::now() + script_.runTakes
                                            : std::chrono::steady_clock::time_point{};
    pausedPolls_ = script_.pausedPollsAfterRun;
    runningPolls_ = 0;
    return S_OK;
}
HRESULT Graph::Stop() {
    // Runs before the stop is counted or logged, so the hook still sees the graph as it was.
    if (script_.onStop) script_.onStop();
    std::lock_guard l(lock_);
    ++stopCalls_;
    Log(Call::Stop, 0);
    state_ = State_Stopped;
    pausedPolls_ = 0;
    runningPolls_ = script_.runningPollsAfterStop;
    runDone_ = {};
    return S_OK;
}
HRESULT Graph::GetState(LONG timeoutMs, OAFilterState *state) {
    std::function<void()> hook;
    std::chrono::steady_clock::time_point changeDone;
    {
        std::lock_guard l(lock_);
        // Copied under the lock, so the hook can be replaced while this copy runs.
        hook = onGetState_;
        changeDone = runDone_;
    }
    if (hook) hook();
    // Waits for the run's end or the timeout, whichever is first. With 200 ms to go and a timeout
    // of 50, it sleeps 50 and answers intermediate; with no run pending the time point is the
    // clock's epoch and nothing is waited.
    const auto waitedUntil = std::min(changeDone, std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(std::max<LONG>(timeoutMs, 0)));
    std::this_thread::sleep_until(waitedUntil);
    std::lock_guard l(lock_);
    ++getStateCalls_;
    // Looked at afresh, not through changeDone: the hook or another thread may have called Run,
    // Stop or SetState meanwhile.
    if (runDone_ != std::chrono::steady_clock::time_point{}) {
        if (std::chrono::steady_clock::now() < runDone_) {
            *state = State_Paused;
            return VFW_S_STATE_INTERMEDIATE;
        }
        state_ = script_.stateAfterRun;
        runDone_ = {};
    }
    // Each answer uses up one poll: with 2 set, two calls say paused and the third gives state_.
    // Intermediate answers above use up none.
    if (pausedPolls_ > 0) {
        --pausedPolls_;
        *state = State_Paused;
    } else if (runningPolls_ > 0) {
        --runningPolls_;
        *state = State_Running;
    } else {
        *state = state_;
    }
    return S_OK;
}
HRESULT Graph::GetPositions(LONGLONG *current, LONGLONG *stop) {
    std::lock_guard l(lock_);
    ++getPositionsCalls_;
    *current = current_;
    *stop = stop_;
    return S_OK;
}
HRESULT Graph::PutVolume(LONG volume) {
    std::lock_guard l(lock_);
    // Recorded even when the scripted result is a failure, so volumes() lists what was asked for,
    // not what was accepted.
    volumes_.push_back(volume);
    Log(Call::Volume, volume);
    return script_.volumeResult;
}
void Graph::CountRelease(Ref kind) {
    std::lock_guard l(lock_);
    ++released_[kind];
    Log(Call::Release, kind);
}

}  // namespace testgraph

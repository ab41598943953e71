/*
 * Stands in for the system's filter graph in tests. TestMedia registers a factory; each creation
 * takes one Script, builds a Graph from it and asks that Graph for the first reference. Calls on a
 * reference are forwarded to its Graph, which answers from the script and records the call under
 * its own lock. AddRef and Release only count, so references and graphs stay readable until the
 * TestMedia goes. A Graph's lock and TestMedia's lock are never held together, so neither order of
 * taking them can deadlock.
 */
#include "test_graph.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "class_registry.h"
#include "exit_hook_count.h"

namespace testgraph {

namespace {

const char *const kRefNames[kRefKinds] = {"graph", "control", "audio", "seeking"};

// IUnknown counts as the graph interface, so asking any reference for it yields a reference of
// kind kGraph. An unknown iid leaves `kind` unset, so callers must check the result first.
bool KindOf(REFIID iid, Ref &kind) {
    if (iid == IID_IGraphBuilder || iid == IID_IUnknown)
        kind = kGraph;
    else if (iid == IID_IMediaControl)
        kind = kControl;
    else if (iid == IID_IBasicAudio)
        kind = kAudio;
    else if (iid == IID_IMediaSeeking)
        kind = kSeeking;
    else
        return false;
    return true;
}

}  // namespace

// One handed-out reference. Kept until the TestMedia goes, so a second
// Release is counted instead of touching freed memory.
struct TestMedia::Reference {
    // TestMedia owns these objects through pointers to this base, so deleting them needs a virtual
    // destructor.
    virtual ~Reference() = default;
    virtual IUnknown *unknown() = 0;
    TestMedia *media = nullptr;
    std::shared_ptr<Graph> graph;
    Ref kind = kGraph;
    // Leaves out the reference the object was handed out with: a balanced object ends with
    // releases equal to addRefs + 1.
    std::atomic<int> addRefs{0};
    std::atomic<int> releases{0};

    HRESULT Query(REFIID iid, void **object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        Ref wanted;
        if (!KindOf(iid, wanted)) return E_NOINTERFACE;
        // A success makes a new Reference with counters of its own, even for the interface already
        // held, so each query's result must be released on its own pointer.
        return graph->Query(*media, wanted, object);
    }
    // fetch_add gives the count before this call, so the first AddRef returns 0 + 2: the
    // handed-out reference and this one.
    ULONG Add() { return static_cast<ULONG>(addRefs.fetch_add(1) + 2); }
    // Never deletes the object. Without AddRef, the first Release leaves 1 - 1 = 0; a second
    // leaves -1, reported as 0, but `releases` is then 2, which AllReleasedOnce detects.
    ULONG Drop() {
        int left = addRefs.load() + 1 - (releases.fetch_add(1) + 1);
        graph->CountRelease(kind);
        return static_cast<ULONG>(left > 0 ? left : 0);
    }
};

namespace {

// Reference is not itself a COM object; each class below adds one interface, and this routes that
// interface's IUnknown methods to the shared counters.
#define TESTGRAPH_UNKNOWN                                                                  \
    IUnknown *unknown() override { return this; }                                          \
    HRESULT QueryInterface(REFIID iid, void **object) override { return Query(iid, object); } \
    ULONG AddRef() override { return Add(); }                                              \
    ULONG Release() override { return Drop(); }

struct GraphRef final : TestMedia::Reference, IGraphBuilder {
    TESTGRAPH_UNKNOWN
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override { return graph->RenderFile(file); }
};
struct ControlRef final : TestMedia::Reference, IMediaControl {
    TESTGRAPH_UNKNOWN
    HRESULT Run() override { return graph->Run(); }
    HRESULT Stop() override { return graph->Stop(); }
    HRESULT GetState(LONG timeoutMs, OAFilterState *state) override { return graph->GetState(timeoutMs, state); }
};
struct AudioRef final : TestMedia::Reference, IBasicAudio {
    TESTGRAPH_UNKNOWN
    HRESULT put_Volume(LONG volume) override { return graph->PutVolume(volume); }
};
struct SeekingRef final : TestMedia::Reference, IMediaSeeking {
    TESTGRAPH_UNKNOWN
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override { return graph->GetPositions(current, stop); }
};

#undef TESTGRAPH_UNKNOWN

// The type made here must match the casts NewReference does for the same kind.
std::unique_ptr<TestMedia::Reference> MakeReference(Ref kind) {
    switch (kind) {
        case kGraph: return std::make_unique<GraphRef>();
        case kControl: return std::make_unique<ControlRef>();
        case kAudio: return std::make_unique<AudioRef>();
        case kSeeking: return std::make_unique<SeekingRef>();
        default: return nullptr;
    }
}

}  // namespace

// Drops the remaining scripted polls and any run under way, which would otherwise hide the new
// state from GetState or replace it later.
void Graph::SetState(LONG state) {
    std::lock_guard l(lock_);
    state_ = state;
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
// Read when Stop is called, so it affects the next Stop and not one already made.
void Graph::SetRunningPollsAfterStop(int polls) {
    std::lock_guard l(lock_);
    script_.runningPollsAfterStop = polls;
}
void Graph::OnGetState(std::function<void()> hook) {
    std::lock_guard l(lock_);
    onGetState_ = std::move(hook);
}

// The stored state, which can differ from GetState's answer: scripted polls do not change it, and
// a timed run stays paused here until a GetState call completes it.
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
// Counts each Release, while handedOut counts only successful queries; a client's AddRef therefore
// makes the balanced numbers differ.
int Graph::released(Ref kind) const {
    std::lock_guard l(lock_);
    return released_[kind];
}
std::vector<Event> Graph::events() const {
    std::lock_guard l(lock_);
    return events_;
}

// Logs refused queries too. A scripted failure or empty step returns its code without touching
// `*object`; a success code such as S_FALSE is returned along with a reference.
HRESULT Graph::Query(TestMedia &media, Ref kind, void **object) {
    {
        // This lock must end before Share and NewReference, which take TestMedia's lock.
        std::lock_guard l(lock_);
        Log(Call::Query, kind);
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
    // A timed run starts as paused and reaches stateAfterRun in a later GetState; an untimed one
    // is there at once.
    state_ = script_.runTakes.count() > 0 ? State_Paused : script_.stateAfterRun;
    runDone_ = script_.runTakes.count() > 0 ? std::chrono::steady_clock::now() + script_.runTakes
                                            : std::chrono::steady_clock::time_point{};
    // With 2 here, two GetState calls answer paused and the third shows the state. In a timed run
    // the counting starts only once the change is complete.
    pausedPolls_ = script_.pausedPollsAfterRun;
    runningPolls_ = 0;
    return S_OK;
}
HRESULT Graph::Stop() {
    // Called before locking, so the hook may use this graph. Events it causes come before the Stop
    // event.
    if (script_.onStop) script_.onStop();
    std::lock_guard l(lock_);
    ++stopCalls_;
    Log(Call::Stop, 0);
    state_ = State_Stopped;
    pausedPolls_ = 0;
    runningPolls_ = script_.runningPollsAfterStop;
    // Cancels a timed run still under way, so that a later GetState cannot bring back its state.
    runDone_ = {};
    return S_OK;
}
HRESULT Graph::GetState(LONG timeoutMs, OAFilterState *state) {
    std::function<void()> hook;
    std::chrono::steady_clock::time_point changeDone;
    {
        std::lock_guard l(lock_);
        // Copied under the lock and called after it, so the hook may call the graph or replace
        // itself.
        hook = onGetState_;
        changeDone = runDone_;
    }
    if (hook) hook();
    // Waits for the change or the timeout, whichever is first: with 30 ms left, a timeout of 10
    // sleeps 10 ms and one of 100 sleeps 30. Without a timed run, changeDone is the clock's epoch,
    // already past, so there is no sleep. A negative timeout counts as zero.
    const auto waitedUntil = std::min(changeDone, std::chrono::steady_clock::now() +
                                                      std::chrono::milliseconds(std::max<LONG>(timeoutMs, 0)));
    std::this_thread::sleep_until(waitedUntil);
    std::lock_guard l(lock_);
    ++getStateCalls_;
    // Reads runDone_ again, not the copy, since a Stop or SetState during the sleep may have
    // cleared it.
    if (runDone_ != std::chrono::steady_clock::time_point{}) {
        if (std::chrono::steady_clock::now() < runDone_) {
            *state = State_Paused;
            return VFW_S_STATE_INTERMEDIATE;
        }
        state_ = script_.stateAfterRun;
        runDone_ = {};
    }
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
    // Recorded even when the scripted result is a failure.
    volumes_.push_back(volume);
    Log(Call::Volume, volume);
    return script_.volumeResult;
}
void Graph::CountRelease(Ref kind) {
    std::lock_guard l(lock_);
    ++released_[kind];
    Log(Call::Release, kind);
}

TestMedia::TestMedia() {
    // The lambda holds this object's address, so the destructor has to replace it.
    media::RegisterClass(CLSID_FilterGraph, [this](REFIID iid, void **object) { return Create(iid, object); });
    ResetExitHooks();
}

TestMedia::~TestMedia() {
    media::RegisterClass(CLSID_FilterGraph, nullptr);
}

void TestMedia::SetDefaults(const Script &script) {
    std::lock_guard l(lock_);
    defaults_ = script;
}
// Scripts are used in the order queued, one for each creation.
void TestMedia::Queue(const Script &script) {
    std::lock_guard l(lock_);
    queue_.push_back(script);
}
size_t TestMedia::graphCount() const {
    std::lock_guard l(lock_);
    return graphs_.size();
}
Graph &TestMedia::graph(size_t index) {
    std::lock_guard l(lock_);
    // Throws when the index is out of range. The reference stays valid after the lock ends, as
    // graphs are not removed while this object lives.
    return *graphs_.at(index);
}
Graph *TestMedia::GraphOf(const void *reference) const {
    if (!reference) return nullptr;
    std::lock_guard l(lock_);
    // Matches the exact interface pointer handed out, and still finds it after its release.
    auto it = owners_.find(reference);
    return it == owners_.end() ? nullptr : it->second;
}
int TestMedia::createCalls() const {
    std::lock_guard l(lock_);
    return createCalls_;
}
int TestMedia::exitHooks() { return ExitHookCalls(); }
void TestMedia::ResetExitHooks() { ResetExitHookCalls(); }

bool TestMedia::AllReleasedOnce(std::string *why) const {
    std::lock_guard l(lock_);
    std::ostringstream out;
    bool ok = true;
    for (size_t i = 0; i < refs_.size(); ++i) {
        // With one AddRef, two releases are expected; fewer or more both fail.
        int expected = refs_[i]->addRefs.load() + 1;
        int got = refs_[i]->releases.load();
        if (got != expected) {
            ok = false;
            out << kRefNames[refs_[i]->kind] << " reference #" << i << " released " << got << " times; ";
        }
    }
    if (why) *why = out.str();
    return ok;
}

// An object released too often is not counted here; AllReleasedOnce reports it.
int TestMedia::outstanding() const {
    std::lock_guard l(lock_);
    int n = 0;
    for (const auto &r : refs_)
        if (r->releases.load() < r->addRefs.load() + 1) ++n;
    return n;
}

IUnknown *TestMedia::NewReference(Graph &, std::shared_ptr<Graph> owner, Ref kind) {
    auto ref = MakeReference(kind);
    ref->media = this;
    ref->graph = std::move(owner);
    ref->kind = kind;
    std::lock_guard l(lock_);
    refs_.push_back(std::move(ref));
    auto *r = refs_.back().get();
    IUnknown *out;
    // The client uses the result as the interface itself, so the cast goes through the concrete
    // class to reach the address of its COM part, which is not that of its Reference part.
    switch (kind) {
        case kGraph: out = static_cast<IGraphBuilder *>(static_cast<GraphRef *>(r)); break;
        case kControl: out = static_cast<IMediaControl *>(static_cast<ControlRef *>(r)); break;
        case kAudio: out = static_cast<IBasicAudio *>(static_cast<AudioRef *>(r)); break;
        default: out = static_cast<IMediaSeeking *>(static_cast<SeekingRef *>(r)); break;
    }
    owners_[out] = r->graph.get();
    return out;
}

// Finds the owning pointer, so that a reference keeps its graph alive; null for a graph not in the
// list.
std::shared_ptr<Graph> TestMedia::Share(Graph &graph) const {
    std::lock_guard l(lock_);
    for (const auto &g : graphs_)
        if (g.get() == &graph) return g;
    return nullptr;
}

HRESULT TestMedia::Create(REFIID iid, void **object) {
    Script script;
    {
        std::lock_guard l(lock_);
        ++createCalls_;
        if (!queue_.empty()) {
            // A queued script is used up even when the creation is then refused.
            script = queue_.front();
            queue_.erase(queue_.begin());
        } else {
            script = defaults_;
        }
    }
    if (script.createResult < 0 || script.createEmpty) return script.createResult;
    Ref kind;
    if (!KindOf(iid, kind)) return E_NOINTERFACE;
    auto graph = std::make_shared<Graph>(script);
    {
        std::lock_guard l(lock_);
        // Must come before Query, whose call to Share looks the graph up in this list.
        graphs_.push_back(graph);
    }
    HRESULT hr = graph->Query(*this, kind, object);
    // Any query code but S_OK wins; otherwise a scripted success such as S_FALSE reaches the
    // caller with its reference.
    return hr != S_OK ? hr : script.createResult;
}

}  // namespace testgraph

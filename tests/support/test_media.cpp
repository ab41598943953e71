/*
 * Creation requests reach Create, which picks a script, builds a Graph and lets Graph::Query
 * answer for the wanted interface; a later QueryInterface on a handed-out reference goes to that
 * same method. NewReference builds the COM objects, which forward their calls to the shared Graph
 * and count AddRef and Release without deleting themselves. AllReleasedOnce and outstanding judge
 * leaks and double releases from those per-object counts. lock_ guards the scripts, graphs and
 * reference tables, and is let go before a graph is called, since NewReference takes it again.
 */
#include "test_media.h"

#include <atomic>
#include <sstream>

#include "class_registry.h"
#include "exit_hook_count.h"

namespace testgraph {

namespace {

// Indexed by Ref, so the order must match the enum.
const char *const kRefNames[kRefKinds] = {"graph", "control", "audio", "seeking"};

// A request for plain IUnknown is treated as one for the graph. On false, kind is left unset and
// must not be read.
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
    virtual ~Reference() = default;
    virtual IUnknown *unknown() = 0;
    TestMedia *media = nullptr;
    std::shared_ptr<Graph> graph;
    Ref kind = kGraph;
    std::atomic<int> addRefs{0};
    std::atomic<int> releases{0};

    HRESULT Query(REFIID iid, void **object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        Ref wanted;
        if (!KindOf(iid, wanted)) return E_NOINTERFACE;
        return graph->Query(*media, wanted, object);
    }
    // The reference handed out counts as one that addRefs does not include, so the first AddRef
    // returns 0 + 2 = 2.
    ULONG Add() { return static_cast<ULONG>(addRefs.fetch_add(1) + 2); }
    // Without an AddRef, the first Release leaves 0 + 1 - 1 = 0. A second gives -1, returned as 0,
    // but releases keeps the 2 that AllReleasedOnce will report.
    ULONG Drop() {
        int left = addRefs.load() + 1 - (releases.fetch_add(1) + 1);
        graph->CountRelease(kind);
        return static_cast<ULONG>(left > 0 ? left : 0);
    }
};

namespace {

// Reference is not itself a COM interface, so each struct below has to override the IUnknown
// methods of its interface base; they all lead to the shared counting in Reference.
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

TestMedia::TestMedia() {
    media::RegisterClass(CLSID_FilterGraph, [this](REFIID iid, void **object) { return Create(iid, object); });
    ResetExitHooks();
}

TestMedia::~TestMedia() {
    // The registered callback captured this, so it must not outlive the object. References die
    // with refs_ too: the player has to drop its pointers before this runs.
    media::RegisterClass(CLSID_FilterGraph, nullptr);
}

void TestMedia::SetDefaults(const Script &script) {
    std::lock_guard l(lock_);
    defaults_ = script;
}
void TestMedia::Queue(const Script &script) {
    std::lock_guard l(lock_);
    queue_.push_back(script);
}
size_t TestMedia::graphCount() const {
    std::lock_guard l(lock_);
    return graphs_.size();
}
// An index past the end throws std::out_of_range. The result stays valid after the lock is
// released, because graphs_ only grows and owns each graph through a shared_ptr.
Graph &TestMedia::graph(size_t index) {
    std::lock_guard l(lock_);
    return *graphs_.at(index);
}
// Entries stay after a release, so a reference already let go still leads to its graph.
Graph *TestMedia::GraphOf(const void *reference) const {
    if (!reference) return nullptr;
    std::lock_guard l(lock_);
    auto it = owners_.find(reference);
    return it == owners_.end() ? nullptr : it->second;
}
int TestMedia::createCalls() const {
    std::lock_guard l(lock_);
    return createCalls_;
}
int TestMedia::exitHooks() { return ExitHookCalls(); }
void TestMedia::ResetExitHooks() { ResetExitHookCalls(); }

// A reference with one AddRef needs two releases; fewer or more both fail. The number after # is
// its place in refs_, across all graphs, and why becomes empty on success.
bool TestMedia::AllReleasedOnce(std::string *why) const {
    std::lock_guard l(lock_);
    std::ostringstream out;
    bool ok = true;
    for (size_t i = 0; i < refs_.size(); ++i) {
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

// Counts objects, not missing releases: one that lacks two still adds one, and an extra release
// elsewhere does not offset it.
int TestMedia::outstanding() const {
    std::lock_guard l(lock_);
    int n = 0;
    for (const auto &r : refs_)
        if (r->releases.load() < r->addRefs.load() + 1) ++n;
    return n;
}

// Expects one of the four real kinds, as MakeReference gives null for others. The fields are
// filled in before the reference enters refs_, where other threads can see it.
IUnknown *TestMedia::NewReference(Graph &, std::shared_ptr<Graph> owner, Ref kind) {
    auto ref = MakeReference(kind);
    ref->media = this;
    ref->graph = std::move(owner);
    ref->kind = kind;
    std::lock_guard l(lock_);
    refs_.push_back(std::move(ref));
    auto *r = refs_.back().get();
    IUnknown *out;
    switch (kind) {
        case kGraph: out = static_cast<IGraphBuilder *>(static_cast<GraphRef *>(r)); break;
        case kControl: out = static_cast<IMediaControl *>(static_cast<ControlRef *>(r)); break;
        case kAudio: out = static_cast<IBasicAudio *>(static_cast<AudioRef *>(r)); break;
        default: out = static_cast<IMediaSeeking *>(static_cast<SeekingRef *>(r)); break;
    }
    // Keyed by the interface pointer the caller receives. The Reference base lies at a different
    // address within the object, so r would not be found by GraphOf.
    owners_[out] = r->graph.get();
    return out;
}

std::shared_ptr<Graph> TestMedia::Share(Graph &graph) const {
    std::lock_guard l(lock_);
    for (const auto &g : graphs_)
        if (g.get() == &graph) return g;
    return nullptr;
}

// Each attempt uses up a queued script, even one that is then refused or asks for an unknown
// interface.
HRESULT TestMedia::Create(REFIID iid, void **object) {
    Script script;
    {
        std::lock_guard l(lock_);
        ++createCalls_;
        if (!queue_.empty()) {
            script = queue_.front();
            queue_.erase(queue_.begin());
        } else {
            script = defaults_;
        }
    }
    // With createEmpty and a success code, the caller sees success although object was never
    // written.
    if (script.createResult < 0 || script.createEmpty) return script.createResult;
    Ref kind;
    if (!KindOf(iid, kind)) return E_NOINTERFACE;
    auto graph = std::make_shared<Graph>(script);
    {
        std::lock_guard l(lock_);
        graphs_.push_back(graph);
    }
    HRESULT hr = graph->Query(*this, kind, object);
    // A query result other than S_OK wins. Otherwise createResult is passed on, so a scripted
    // S_FALSE reaches the caller along with a reference.
    return hr != S_OK ? hr : script.createResult;
}

}  // namespace testgraph

// The test graph's class, registered for CLSID_FilterGraph: makes the graphs
// the player creates, as scripted, and keeps every reference it hands out so
// that each release is counted.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "test_graph.h"

namespace testgraph {

// Registers the test graph for CLSID_FilterGraph for its lifetime. One at a time.
class TestMedia {
public:
    TestMedia();
    ~TestMedia();
    TestMedia(const TestMedia &) = delete;
    TestMedia &operator=(const TestMedia &) = delete;

    // Behaviour of graphs created when the queue is empty.
    void SetDefaults(const Script &script);
    // Behaviour of the next graph created.
    void Queue(const Script &script);

    size_t graphCount() const;
    Graph &graph(size_t index);
    // The graph a reference held by the player belongs to, or null.
    Graph *GraphOf(const void *reference) const;
    // Creation attempts, including refused ones.
    int createCalls() const;

    // Calls of ExitHook (the tests' own, exit_hook_count.h).
    static int exitHooks();
    static void ResetExitHooks();

    // Every reference handed out released exactly once; otherwise says which not.
    bool AllReleasedOnce(std::string *why = nullptr) const;
    // References handed out and not yet released.
    int outstanding() const;

    // Tracks a new reference; called by Graph.
    IUnknown *NewReference(Graph &graph, std::shared_ptr<Graph> owner, Ref kind);
    std::shared_ptr<Graph> Share(Graph &graph) const;

    struct Reference;

private:
    HRESULT Create(REFIID iid, void **object);

    mutable std::mutex lock_;
    Script defaults_;
    std::vector<Script> queue_;
    std::vector<std::shared_ptr<Graph>> graphs_;
    std::vector<std::unique_ptr<Reference>> refs_;
    std::unordered_map<const void *, Graph *> owners_;  // handed-out pointer to its graph
    int createCalls_ = 0;
};

}  // namespace testgraph

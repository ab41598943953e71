// The six calls as the interface promises them, written plainly over model
// graphs that behave as the test graph's scripts say. Run side by side with
// the player, it tells what every call must return and what every graph must
// have been told.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "test_media.h"

namespace model {

using testgraph::Event;
using testgraph::Ref;
using testgraph::Script;

// One graph as the test graph plays it: state queries answered paused, then
// running, then with the state; positions as last set.
struct ModelGraph {
    explicit ModelGraph(const Script &s) : script(s), current(s.current), stop(s.stop) {}

    Script script;
    LONG state = State_Stopped;
    int pausedPolls = 0;
    int runningPolls = 0;
    LONGLONG current;
    LONGLONG stop;
    int getStateCalls = 0;
    int getPositionsCalls = 0;
    std::wstring path;
    std::vector<Event> events;

    bool Query(Ref kind);  // true when it hands out a reference
    HRESULT Render(const wchar_t *file);
    void Run();
    void Stop();
    LONG GetState();
    void GetPositions(LONGLONG &cur, LONGLONG &end);
    HRESULT PutVolume(LONG level);
    void Release(Ref kind);

    // Changes a test makes between calls, as Graph's setters do.
    void SetState(LONG s);
    void SetPositions(LONGLONG cur, LONGLONG end);

private:
    void Log(testgraph::Call call, int64_t value) { events.push_back({call, value, getStateCalls}); }
};

struct Slot {
    int graph = -1;  // index into graphs; -1 when the channel holds nothing
    int held = 0;    // references held: graph, control, audio, seeking, in that order
};

class ChannelModel {
public:
    int32_t Init();
    int32_t Play(const wchar_t *path, int32_t step, const Script &nextGraph);
    int32_t GetState(int32_t channel);
    int32_t Volume(int32_t channel, int32_t step);
    int32_t Stop(int32_t channel);
    void Dispose();

    // What the player's side must show after each call.
    Slot slots[8];
    std::vector<ModelGraph> graphs;  // in creation order, as the test media lists them
    int32_t cursor = 7;
    int exitHooks = 0;
    int createCalls = 0;  // creations that reached the test media
    // Graphs called during the last call; they are compared first.
    std::set<int> touched;

private:
    bool Holds(int32_t c, Ref kind) const { return slots[c].held > kind; }
    ModelGraph &GraphOn(int32_t c);
    bool Plays(int32_t c);        // the single-channel playing test, without its hook
    int32_t PlayingTest(int32_t c);  // the same with its hook, as used inside calls
    int32_t StartupTest(int32_t c, bool &seenAtStart);  // as the start-up wait asks it
    void ReleaseChannel(int32_t c);
    void StopChannel(int32_t c);
    int32_t SetVolume(int32_t c, int32_t step);  // m_Volume's work, without its hook
    bool Build(int32_t c, const wchar_t *path, const Script &script);

    int comInits = 0;
};

// The sixteen audible levels of the volume law, worked out independently.
int32_t ModelLevel(int32_t step);

}  // namespace model

/*
 * Predicts what an eight-channel player answers and which calls it makes on its graphs, with
 * scripted graphs in place of real ones. Play picks a slot, Build fills it with a graph and its
 * references, and the start is polled until it counts as playing; Stop, Dispose and Init empty
 * slots again. State polls use up scripted countdowns and exits are counted in exitHooks, so the
 * number and order of internal tests are part of the prediction. The public calls clear touched
 * first, so it names the graphs used by the latest call.
 */
#include "channel_model.h"

namespace model {

using testgraph::Call;
using testgraph::kAudio;
using testgraph::kControl;
using testgraph::kGraph;
using testgraph::kSeeking;

namespace {

constexpr int32_t kChannels = 8;
constexpr int kStartupTests = 5000;

bool InRange(int32_t channel) { return channel >= 0 && channel < kChannels; }

}  // namespace

int32_t ModelLevel(int32_t step) {
    // Steps 1 to 16 follow 5000 * log10(step / 16), cut toward zero: step 8 gives -1505, step 3
    // gives -3634 from -3634.99.
    static const int32_t kAudible[17] = {
        0,     -6020, -4515, -3634, -3010, -2525, -2129, -1795, -1505,
        -1249, -1020, -813,  -624,  -450,  -289,  -140,  0,
    };
    // Must come before the test for steps above 16, or step 100 would be full volume instead of
    // silence.
    if (step == 100 || step <= 0) return -10000;
    if (step > 16) return 0;
    return kAudible[step];
}

bool ModelGraph::Query(Ref kind) {
    Log(Call::Query, kind);
    // Success codes other than zero come with a reference too.
    return script.queryResult[kind] >= 0 && !script.queryEmpty[kind];
}

HRESULT ModelGraph::Render(const wchar_t *file) {
    Log(Call::Render, 0);
    path = file;
    return script.renderResult;
}

void ModelGraph::Run() {
    Log(Call::Run, 0);
    state = script.stateAfterRun;
    // The next polls report paused this many times before the scripted state shows.
    pausedPolls = script.pausedPollsAfterRun;
    runningPolls = 0;
}

void ModelGraph::Stop() {
    Log(Call::Stop, 0);
    state = State_Stopped;
    pausedPolls = 0;
    // A stopped graph may still report running for a while: with 2 here, polls give running,
    // running, stopped.
    runningPolls = script.runningPollsAfterStop;
}

LONG ModelGraph::GetState() {
    ++getStateCalls;
    if (pausedPolls > 0) {
        --pausedPolls;
        return State_Paused;
    }
    if (runningPolls > 0) {
        --runningPolls;
        return State_Running;
    }
    return state;
}

void ModelGraph::GetPositions(LONGLONG &cur, LONGLONG &end) {
    ++getPositionsCalls;
    cur = current;
    end = stop;
}

HRESULT ModelGraph::PutVolume(LONG level) {
    Log(Call::Volume, level);
    return script.volumeResult;
}

void ModelGraph::Release(Ref kind) { Log(Call::Release, kind); }

void ModelGraph::SetState(LONG s) {
    state = s;
    // Drops both countdowns so that the very next poll reports the state just set.
    pausedPolls = runningPolls = 0;
}

void ModelGraph::SetPositions(LONGLONG cur, LONGLONG end) {
    current = cur;
    stop = end;
}

ModelGraph &ChannelModel::GraphOn(int32_t c) {
    // The channel must have a graph, since the slot's number is used as an index unchecked.
    touched.insert(slots[c].graph);
    return graphs[static_cast<size_t>(slots[c].graph)];
}

// Plays when running with current before stop, and current has left zero.
bool ChannelModel::Plays(int32_t c) {
    // The order of the checks matters: a channel short of a reference is not polled, and positions
    // are read only from a running graph.
    if (!Holds(c, kControl) || !Holds(c, kSeeking)) return false;
    ModelGraph &g = GraphOn(c);
    if (g.GetState() != State_Running) return false;
    LONGLONG cur = 0, end = 0;
    g.GetPositions(cur, end);
    return cur < end && cur != 0;
}

int32_t ChannelModel::PlayingTest(int32_t c) {
    int32_t result = Plays(c) ? 1 : 0;
    // Counted for internal tests too, so a stop or a search for a channel adds one for each test
    // it makes.
    ++exitHooks;
    return result;
}

// As the playing test, and also when it was seen running at 0 and has since
// reached its end.
int32_t ChannelModel::StartupTest(int32_t c, bool &seenAtStart) {
    int32_t result = 0;
    if (Holds(c, kControl) && Holds(c, kSeeking)) {
        ModelGraph &g = GraphOn(c);
        if (g.GetState() == State_Running) {
            LONGLONG cur = 0, end = 0;
            g.GetPositions(cur, end);
            if (cur > 0 && cur < end)
                result = 1;
            else if (cur == 0 && end > 0)
                seenAtStart = true;
            else if (seenAtStart && cur > 0 && cur >= end)
                result = 1;
        }
    }
    ++exitHooks;
    return result;
}

void ChannelModel::ReleaseChannel(int32_t c) {
    if (slots[c].graph < 0) return;
    ModelGraph &g = GraphOn(c);
    // A partly built channel gives back just the references it got, in the order it got them.
    for (int kind = 0; kind < slots[c].held; ++kind) g.Release(Ref(kind));
    slots[c] = Slot{};
}

void ChannelModel::StopChannel(int32_t c) {
    if (Holds(c, kControl)) GraphOn(c).Stop();
    // Tests at least once, even on an empty channel, so stopping all eight with nothing held
    // counts 8 exits here and 1 in Stop.
    while (PlayingTest(c) != 0) {
    }
    ReleaseChannel(c);
}

int32_t ChannelModel::SetVolume(int32_t c, int32_t step) {
    if (!InRange(c)) return -1;
    if (!Holds(c, kGraph) || !Holds(c, kAudio) || !Holds(c, kControl)) return -1;
    // Uses up one state poll and counts one exit, and refuses a channel that is paused, at
    // position 0 or at its end.
    if (PlayingTest(c) != 1) return -1;
    return GraphOn(c).PutVolume(ModelLevel(step));
}

// Creation is refused before it reaches the test media while nothing is
// initialised; a graph that exists but hands out no reference still counts.
bool ChannelModel::Build(int32_t c, const wchar_t *path, const Script &script) {
    if (comInits == 0) return false;
    ++createCalls;
    if (script.createResult < 0 || script.createEmpty) return false;
    graphs.emplace_back(script);
    int id = static_cast<int>(graphs.size()) - 1;
    touched.insert(id);
    // Without this first reference the slot stays free, though the graph remains in the list and
    // in touched.
    if (!graphs.back().Query(kGraph)) return false;
    // Recorded before the result is checked: a success code other than S_OK ends the build, but
    // its reference is held and must be released later.
    slots[c] = Slot{id, 1};
    if (script.createResult != S_OK || script.queryResult[kGraph] != S_OK) return false;
    for (Ref kind : {kControl, kAudio, kSeeking}) {
        if (!GraphOn(c).Query(kind)) return false;
        slots[c].held = kind + 1;
        if (script.queryResult[kind] != S_OK) return false;
    }
    return GraphOn(c).Render(path) == S_OK;
}

int32_t ChannelModel::Init() {
    touched.clear();
    ++comInits;
    // Releases without stopping or waiting, unlike Dispose.
    for (int32_t c = 0; c < kChannels; ++c) ReleaseChannel(c);
    return 0;
}

int32_t ChannelModel::GetState(int32_t channel) {
    touched.clear();
    int32_t result = -1;
    if (channel == -1) {
        result = 0;
        for (int32_t c = 0; c < kChannels; ++c) {
            if (!Holds(c, kControl) || !Holds(c, kSeeking)) continue;
            ModelGraph &g = GraphOn(c);
            if (g.GetState() != State_Running) continue;
            LONGLONG cur = 0, end = 0;
            g.GetPositions(cur, end);
            // Unlike the test of one channel, position 0 counts: running at 0 of 100 gives 1 here
            // and 0 for the channel itself. The first hit ends the search, so later channels are
            // not polled.
            if (cur < end) {
                result = 1;
                break;
            }
        }
    } else if (InRange(channel)) {
        result = Plays(channel) ? 1 : 0;
    }
    ++exitHooks;
    return result;
}

int32_t ChannelModel::Volume(int32_t channel, int32_t step) {
    touched.clear();
    int32_t result = SetVolume(channel, step);
    ++exitHooks;
    return result;
}

int32_t ChannelModel::Stop(int32_t channel) {
    touched.clear();
    int32_t result = 0;
    if (channel == -1) {
        for (int32_t c = 0; c < kChannels; ++c) StopChannel(c);
    } else if (InRange(channel)) {
        StopChannel(channel);
    } else {
        result = -1;
    }
    ++exitHooks;
    return result;
}

void ChannelModel::Dispose() {
    touched.clear();
    for (int32_t c = 0; c < kChannels; ++c) StopChannel(c);
    ++exitHooks;  // the inner stop of every channel returns
    for (int32_t c = 0; c < kChannels; ++c) ReleaseChannel(c);
    // Build refuses to create graphs until the next Init.
    comInits = 0;  // every m_Init's initialisation is undone, not only one
}

int32_t ChannelModel::Play(const wchar_t *path, int32_t step, const Script &nextGraph) {
    touched.clear();
    // Leaves before the cursor moves or an exit is counted; a null path does both.
    if (step == 0) return 0;
    cursor = (cursor + 1) % kChannels;
    if (!path) {
        ++exitHooks;
        return -1;
    }
    int32_t result = -1;
    int32_t chosen = -1;
    // A free slot wins over an idle one: with the cursor at 3, slots 3 and 4 taken and 5 free, 5
    // is chosen without polling the others.
    for (int32_t i = 0; i < kChannels && chosen < 0; ++i)
        if (slots[(cursor + i) % kChannels].graph < 0) chosen = (cursor + i) % kChannels;
    // With no slot free, the first channel not playing is stopped and reused, without waiting for
    // its stop to finish. If all are playing, the result is -1.
    for (int32_t i = 0; i < kChannels && chosen < 0; ++i) {
        int32_t c = (cursor + i) % kChannels;
        if (PlayingTest(c) == 0) {
            if (Holds(c, kControl)) GraphOn(c).Stop();
            ReleaseChannel(c);
            chosen = c;
        }
    }
    // A failed build is not released here: what it got stays in the slot until the channel is
    // reused, stopped or initialised again.
    if (chosen >= 0 && Build(chosen, path, nextGraph)) {
        // Set before Run so that the first sound already has its level; a failure here does not
        // end the start.
        GraphOn(chosen).PutVolume(ModelLevel(step));
        GraphOn(chosen).Run();
        bool started = false, seenAtStart = false;
        // Each round takes one poll, so 4999 paused polls still leave one to see the start, and
        // 5000 leave none.
        for (int n = 0; n < kStartupTests && !started; ++n) started = StartupTest(chosen, seenAtStart) == 1;
        if (started) {
            // Sets the level again through the playing test, so a sound that has already ended
            // gets no second volume call; the channel is returned either way.
            SetVolume(chosen, step);
            ++exitHooks;
            result = chosen;
        } else {
            // Silenced before the stop, which may have to wait until the graph no longer plays.
            GraphOn(chosen).PutVolume(-10000);
            StopChannel(chosen);
        }
    }
    ++exitHooks;
    return result;
}

}  // namespace model

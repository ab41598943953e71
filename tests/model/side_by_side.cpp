/*
 * Makes the same steps on the real player and on the model, and reports the first difference in
 * results, global state, channel table or graph histories. Call performs a step on both sides, or
 * passes it to Change when it alters a graph between calls, and Compare then checks what the step
 * left behind. The player's state is global, so RunSideBySide first puts it back to its load
 * state, and two runs can't overlap. Shrink reruns ever shorter and plainer candidates through
 * RunSideBySide, so it depends on a sequence behaving the same each time.
 */
#include "side_by_side.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "channel_model.h"
#include "player_fixture.h"

namespace model {

namespace {

using testgraph::Graph;
using testgraph::TestMedia;

// CoInitializeEx answers S_OK only when nothing was initialised before it.
void UninitialiseEverything() {
    while (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) {
        // When the answer is S_FALSE the probe itself added an initialisation, so the first call
        // undoes the probe and the second removes an earlier one. With two left over, the loop
        // runs twice and the third probe gets S_OK.
        CoUninitialize();
        CoUninitialize();
    }
    CoUninitialize();
}

std::string Events(const std::vector<Event> &events) {
    // Both tables are indexed by enum value, so their order must follow testgraph::Call and
    // testgraph::Ref.
    static const char *const kCalls[] = {"Query", "Render", "Run", "Stop", "Volume", "Release"};
    static const char *const kKinds[] = {"graph", "control", "audio", "seeking"};
    std::ostringstream out;
    out << "[";
    for (const Event &e : events) {
        out << " " << kCalls[static_cast<int>(e.call)];
        if (e.call == testgraph::Call::Query || e.call == testgraph::Call::Release)
            out << " " << kKinds[e.value];
        else if (e.call == testgraph::Call::Volume)
            out << " " << e.value;
        // The count of state queries made before the event shows where it fell between polls, as
        // in "Stop @3;".
        out << " @" << e.stateQueriesBefore << ";";
    }
    out << " ]";
    return out.str();
}

// An empty string means agreement here and in the Compare functions, which lets them chain checks
// and keep the first difference.
template <class T>
std::string Differs(const char *what, const T &real, const T &expected) {
    if (real == expected) return {};
    std::ostringstream out;
    out << what << ": player " << real << ", model " << expected;
    return out.str();
}

std::string CompareGraph(TestMedia &media, ChannelModel &model, size_t index) {
    Graph &real = media.graph(index);
    const ModelGraph &expected = model.graphs[index];
    std::string prefix = "graph #" + std::to_string(index) + " ";
    std::vector<Event> events = real.events();
    // Compared before the counters because the full list of events explains a failure best.
    if (events != expected.events)
        return prefix + "was told " + Events(events) + ", the model says " + Events(expected.events);
    std::string d = Differs("state queries", real.getStateCalls(), expected.getStateCalls);
    if (d.empty()) d = Differs("position queries", real.getPositionsCalls(), expected.getPositionsCalls);
    if (d.empty()) d = Differs("state", real.state(), expected.state);
    // The paths are wide strings, which a narrow stream can't print, so the text is fixed.
    if (d.empty() && real.renderedPath() != expected.path) d = "rendered a different path";
    return d.empty() ? d : prefix + d;
}

std::string CompareTable(TestMedia &media, ChannelModel &model) {
    static const char *const kKinds[] = {"graph", "control", "audio", "seeking"};
    const ChannelTable table = TableNow();
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const void *held[] = {table.graph[c], table.control[c], table.audio[c], table.seeking[c]};
        const Slot &slot = model.slots[c];
        for (int kind = 0; kind < testgraph::kRefKinds; ++kind) {
            std::string where = "channel " + std::to_string(c) + " " + kKinds[kind] + " reference: ";
            // References are held in a fixed order, so a count says which: held = 2 means graph
            // and control are set, audio and seeking empty.
            bool expected = slot.held > kind;
            if ((held[kind] != nullptr) != expected)
                return where + (expected ? "empty, the model holds one" : "held, the model holds none");
            // Asked only when a reference is expected, so the -1 of an empty slot is never used as
            // an index.
            if (expected && media.GraphOf(held[kind]) != &media.graph(static_cast<size_t>(slot.graph)))
                return where + "not of graph #" + std::to_string(slot.graph);
        }
    }
    return {};
}

std::string Compare(TestMedia &media, ChannelModel &model, bool everyGraph) {
    std::string d = Differs("ExitHook calls", TestMedia::exitHooks(), model.exitHooks);
    if (d.empty()) d = Differs("busy flag", g_playBusy.load(), 0);
    if (d.empty()) d = Differs("play cursor", g_playCursor, model.cursor);
    if (d.empty()) d = Differs("graph creations", media.createCalls(), model.createCalls);
    // Must agree before the checks below, which use the model's indexes on the test media's
    // graphs.
    if (d.empty()) d = Differs("graphs", media.graphCount(), model.graphs.size());
    if (d.empty()) d = CompareTable(media, model);
    if (!d.empty()) return d;
    // After an ordinary step only the graphs just touched or still on a channel are compared,
    // which keeps long sequences from slowing with each graph created. The set keeps a graph that
    // is both from being compared twice.
    std::set<int> graphs = model.touched;
    for (const Slot &s : model.slots)
        if (s.graph >= 0) graphs.insert(s.graph);
    if (everyGraph)
        for (size_t i = 0; i < model.graphs.size(); ++i) graphs.insert(static_cast<int>(i));
    for (int i : graphs)
        if (d = CompareGraph(media, model, static_cast<size_t>(i)); !d.empty()) return d;
    return {};
}

// A change between calls goes to the graph the model has on that channel;
// the tables were compared equal after the call before.
void Change(const Step &s, TestMedia &media, ChannelModel &model) {
    // Otherwise Compare would look again at the graphs of the call before.
    model.touched.clear();
    int index = model.slots[s.channel].graph;
    // With no graph the step does nothing on either side, so Shrink can drop the Play before it
    // and the sequence stays valid.
    if (index < 0) return;
    Graph &real = media.graph(static_cast<size_t>(index));
    ModelGraph &expected = model.graphs[static_cast<size_t>(index)];
    model.touched.insert(index);
    switch (s.kind) {
        case StepKind::SetState:
            real.SetState(static_cast<LONG>(s.a));
            expected.SetState(static_cast<LONG>(s.a));
            break;
        case StepKind::SetPositions:
            real.SetPositions(s.a, s.b);
            expected.SetPositions(s.a, s.b);
            break;
        case StepKind::SetVolumeResult:
            real.SetVolumeResult(static_cast<HRESULT>(s.a));
            expected.script.volumeResult = static_cast<HRESULT>(s.a);
            break;
        case StepKind::SetStopPolls:
            real.SetRunningPollsAfterStop(static_cast<int>(s.a));
            expected.script.runningPollsAfterStop = static_cast<int>(s.a);
            break;
        default: break;
    }
}

// Makes the call on both sides; says how the results differ, if they do.
std::string Call(const Step &s, TestMedia &media, ChannelModel &model) {
    // Dispose and the graph changes return nothing; both values stay 0 and compare equal.
    int32_t real = 0, expected = 0;
    switch (s.kind) {
        case StepKind::Init:
            real = m_Init();
            expected = model.Init();
            break;
        case StepKind::Play:
            // Has to come before m_Play, which creates its graph during the call; the model gets
            // the same script as an argument.
            media.SetDefaults(s.script);
            real = m_Play(PathOf(s.path), s.step, 0);
            expected = model.Play(PathOf(s.path), s.step, s.script);
            break;
        case StepKind::GetState:
            real = m_GetState(s.channel);
            expected = model.GetState(s.channel);
            break;
        case StepKind::Volume:
            real = m_Volume(s.channel, s.step);
            expected = model.Volume(s.channel, s.step);
            break;
        case StepKind::Stop:
            real = m_Stop(s.channel);
            expected = model.Stop(s.channel);
            break;
        case StepKind::Dispose:
            m_Dispose();
            model.Dispose();
            break;
        default: Change(s, media, model); break;
    }
    return Differs("result", real, expected);
}

}  // namespace

std::optional<Mismatch> RunSideBySide(const std::vector<Step> &steps) {
    // A run that finds a mismatch returns without m_Dispose, so whatever it left must be cleared
    // before a new model, which starts fresh, can be compared.
    ResetToLoadState();
    UninitialiseEverything();
    TestMedia media;
    ChannelModel model;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string d = Call(steps[i], media, model);
        if (d.empty()) d = Compare(media, model, false);
        if (!d.empty()) return Mismatch{i, d};
    }
    m_Dispose();
    model.Dispose();
    // This time every graph is compared, also those released long ago and not looked at since.
    std::string d = Compare(media, model, true);
    if (d.empty()) media.AllReleasedOnce(&d);
    if (d.empty() && media.outstanding() != 0) d = std::to_string(media.outstanding()) + " references outstanding";
    if (!d.empty()) return Mismatch{steps.size(), "after the closing m_Dispose: " + d};
    return std::nullopt;
}

namespace {

void CutAfter(std::vector<Step> &steps, const Mismatch &m) {
    // A mismatch at index 4 keeps five steps. One from the closing m_Dispose has the sequence's
    // size as its index and cuts nothing.
    if (m.step < steps.size()) steps.resize(m.step + 1);
}

// Leaves out runs of steps at every place: runs halving down to single steps,
// and runs of 8 and 16, which keep the round-robin position where it was.
bool LeaveOut(std::vector<Step> &steps) {
    // Longest first, without repeats: 40 steps give 20, 16, 10, 8, 5, 2 and 1.
    std::set<size_t, std::greater<>> lengths = {8, 16};
    for (size_t n = steps.size() / 2; n > 0; n /= 2) lengths.insert(n);
    // Halving adds nothing for a single step, which must still be tried.
    lengths.insert(1);
    bool any = false;
    for (size_t chunk : lengths) {
        for (size_t at = 0; at + chunk <= steps.size();) {
            std::vector<Step> candidate = steps;
            auto from = candidate.begin() + static_cast<std::ptrdiff_t>(at);
            candidate.erase(from, from + static_cast<std::ptrdiff_t>(chunk));
            // Any mismatch will do, even one unlike the first. The position then stays, because
            // the steps behind the gap have moved up to it.
            if (auto m = RunSideBySide(candidate)) {
                CutAfter(candidate, *m);
                steps = std::move(candidate);
                any = true;
            } else {
                ++at;
            }
        }
    }
    return any;
}

// Plainer versions of one step, each strictly plainer than it, so that
// simplifying ends: a lower channel, step 16, the first path, and a graph
// script with one switch back at its default.
std::vector<Step> Plainer(const Step &s) {
    std::vector<Step> out;
    auto with = [&](auto change) {
        Step t = s;
        change(t);
        out.push_back(t);
    };
    // A channel out of range is kept, as it may be what makes the sequence fail.
    if (s.channel > 0 && s.channel < kChannelCount)
        for (int32_t c = 0; c < s.channel; ++c) with([c](Step &t) { t.channel = c; });
    if (s.kind == StepKind::Play || s.kind == StepKind::Volume)
        if (s.step != 16) with([](Step &t) { t.step = 16; });
    if (s.kind != StepKind::Play) return out;
    if (s.path > 0) with([](Step &t) { t.path = 0; });
    const testgraph::Script plain;
    auto reset = [&](auto field) {
        // Offered only when the field differs from its default; an unchanged copy would fail again
        // and keep Simplify looping forever.
        if (!(s.script.*field == plain.*field)) with([&](Step &t) { t.script.*field = plain.*field; });
    };
    reset(&testgraph::Script::createResult);
    reset(&testgraph::Script::createEmpty);
    reset(&testgraph::Script::renderResult);
    reset(&testgraph::Script::stateAfterRun);
    reset(&testgraph::Script::pausedPollsAfterRun);
    reset(&testgraph::Script::runningPollsAfterStop);
    reset(&testgraph::Script::volumeResult);
    for (int kind = 0; kind < testgraph::kRefKinds; ++kind) {
        if (s.script.queryResult[kind] != S_OK) with([kind](Step &t) { t.script.queryResult[kind] = S_OK; });
        if (s.script.queryEmpty[kind]) with([kind](Step &t) { t.script.queryEmpty[kind] = false; });
    }
    if (s.script.current != plain.current || s.script.stop != plain.stop)
        with([&](Step &t) {
            t.script.current = plain.current;
            t.script.stop = plain.stop;
        });
    return out;
}

bool Simplify(std::vector<Step> &steps) {
    bool any = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Once a plainer step is accepted, its own plainer versions are worked out afresh, until
        // none of them still fails.
        for (bool again = true; again;) {
            again = false;
            for (const Step &plainer : Plainer(steps[i])) {
                std::vector<Step> candidate = steps;
                candidate[i] = plainer;
                if (auto m = RunSideBySide(candidate)) {
                    CutAfter(candidate, *m);
                    steps = std::move(candidate);
                    any = again = true;
                    break;
                }
            }
            // The cut may have removed this step too: with i = 6 and a failure now showing after
            // index 3, only four steps remain.
            if (i >= steps.size()) return true;
        }
    }
    return any;
}

}  // namespace

std::vector<Step> Shrink(std::vector<Step> steps, const Mismatch &first) {
    CutAfter(steps, first);
    // A plainer step may let more steps go, and the other way round.
    while (LeaveOut(steps) | Simplify(steps)) {
    }
    // Reached after a round in which neither pass changed anything. The single | runs both passes
    // every round, where || would skip Simplify whenever LeaveOut succeeded.
    return steps;
}

// Graph changes don't count: Play, SetState, Stop gives 3. The result is at least 1, so a caller
// adding it up always moves forward.
size_t CallCount(const std::vector<Step> &steps) {
    return 1 + static_cast<size_t>(std::count_if(steps.begin(), steps.end(),
                                                 [](const Step &s) { return IsCall(s.kind); }));
}

}  // namespace model

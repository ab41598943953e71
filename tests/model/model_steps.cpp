/*
 * Turns a seed into a list of steps, and a step into a line of text for a failure report.
 * RandomSequence owns one generator and hands it by reference through the drawing helpers, so the
 * number and order of draws are part of the result: an added or reordered draw gives other
 * sequences for the same seeds. SomeStepOf picks the kind and fills in the fields it uses, and
 * Describe reads them back.
 */
#include "model_steps.h"

#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>

namespace model {

namespace {

using testgraph::kRefKinds;
using testgraph::Script;

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

const std::wstring &LongPath() {
    // Static, because PathOf hands out c_str() of it and the pointer has to outlive the call. The
    // length is 1 + 4100 + 4 = 4105 characters.
    static const std::wstring path = L"/" + std::wstring(4100, L'x') + L".wav";
    return path;
}

// Index 3 holds a null only as a placeholder: PathOf answers it with LongPath, so moving that
// entry means changing the 3 there as well, and kPathCount has to follow the length.
const wchar_t *const kPaths[] = {L"a.wav", L"", L"sounds/with space/b.ogg", nullptr /* long */,
                                 L"\u00e9t\u00e9 \U0001F50A.ogg"};
constexpr int kPathCount = 5;

class Rng {
public:
    explicit Rng(uint64_t seed) : engine_(seed) {}
    // The standard fixes the output of mt19937_64 but not that of its distribution classes, so the
    // plain remainder keeps a seed's draws the same across standard libraries. n must not be zero.
    uint64_t Below(uint64_t n) { return engine_() % n; }
    bool OneIn(uint64_t n) { return Below(n) == 0; }
    template <class T>
    T Pick(std::initializer_list<T> values) {
        return values.begin()[Below(values.size())];
    }
    // Both ends are included: Between(1, 16) adds 0 to 15 to 1. The width hi - lo + 1 is worked
    // out in 32-bit signed arithmetic and has to fit there.
    int32_t Between(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Below(uint64_t(hi - lo + 1))); }

private:
    std::mt19937_64 engine_;
};

HRESULT SomeFailure(Rng &r) {
    return r.Pick<HRESULT>({E_FAIL, E_NOINTERFACE, E_OUTOFMEMORY, S_FALSE, VFW_E_NOT_FOUND, VFW_E_CANNOT_RENDER,
                            VFW_E_UNKNOWN_FILE_TYPE, -1, 2});
}

// Positions: mostly playing, then the borders of the playing test.
void SomePositions(Rng &r, int64_t &current, int64_t &stop) {
    struct P {
        int64_t current, stop;
    };
    // In pairs such as kMin64 with kMax64, stop minus current overflows, which tells a plain
    // comparison of the two from a test of their difference.
    P p = r.Pick<P>({{1, 100},
                     {0, 100},
                     {100, 100},
                     {0, 0},
                     {101, 100},
                     {-5, 10},
                     {-1, 0},
                     {99, 100},
                     {kMin64, kMax64},
                     {kMax64, kMin64},
                     {kMax64 - 1, kMax64},
                     {kMin64, 0},
                     {1, kMax64}});
    current = p.current;
    stop = p.stop;
}

LONG SomeState(Rng &r) {
    return r.Pick<LONG>({State_Running, State_Running, State_Running, State_Paused, State_Stopped, 3, -1});
}

int SomeStopPolls(Rng &r) {
    if (r.Below(10) < 7) return 0;
    // Reached for three draws in ten; one in twenty of those is long, so about 1.5 in 100 draws
    // ask for 100 polls or more.
    if (!r.OneIn(20)) return r.Between(1, 12);
    return r.Between(100, 3000);
}

// Most graphs play; every failure switch and every slow start is drawn now and then.
// A start that never shows costs 5000 tests, so those stay rare.
Script SomeScript(Rng &r) {
    Script s;
    if (r.OneIn(40)) s.createResult = SomeFailure(r);
    if (r.OneIn(80)) s.createEmpty = true;
    for (int kind = 0; kind < kRefKinds; ++kind) {
        if (r.OneIn(60)) s.queryResult[kind] = SomeFailure(r);
        if (r.OneIn(80)) s.queryEmpty[kind] = true;
    }
    if (r.OneIn(15)) s.renderResult = SomeFailure(r);
    if (r.OneIn(30)) s.stateAfterRun = SomeState(r);
    if (r.OneIn(5)) s.pausedPollsAfterRun = r.Between(1, 40);
    // This draw overrides the one above. 4999 paused answers still leave the 5000th test to see
    // the graph run, 5000 do not, and 1 << 30 outlasts the wait by far.
    if (r.OneIn(80)) s.pausedPollsAfterRun = r.Pick({4998, 4999, 5000, 5001, 1 << 30});
    s.runningPollsAfterStop = SomeStopPolls(r);
    if (r.OneIn(40)) SomePositions(r, s.current, s.stop);
    if (r.OneIn(8)) s.volumeResult = SomeFailure(r);
    return s;
}

int32_t SomeChannel(Rng &r) {
    if (r.Below(10) < 7) return r.Between(0, 7);
    return r.Pick<int32_t>({-1, -1, -1, -2, 8, 9, 100, kMin32, kMax32, kMin32 + 1});
}

int32_t SomeStep(Rng &r) {
    switch (r.Below(10)) {
        case 0: return 0;
        case 1:
        case 2: return r.Pick<int32_t>({100, 99, 101, 17, 16, 1, -1, -16, kMin32, kMax32, 1 << 24, (1 << 24) + 1});
        default: return r.Between(1, 16);
    }
}

Step SomeStepOf(Rng &r) {
    Step s;
    // Shares out of 100: Play 30, GetState 18, Volume 14, Stop 11, Init 3, Dispose 1, and 23 for
    // changes to a graph. Each bound below is the running total.
    uint64_t roll = r.Below(100);
    if (roll < 30) {
        s.kind = StepKind::Play;
        s.step = SomeStep(r);
        s.path = r.OneIn(30) ? -1 : static_cast<int>(r.Below(kPathCount));
        s.script = SomeScript(r);
    } else if (roll < 48) {
        s.kind = StepKind::GetState;
        s.channel = SomeChannel(r);
    } else if (roll < 62) {
        s.kind = StepKind::Volume;
        s.channel = SomeChannel(r);
        s.step = SomeStep(r);
    } else if (roll < 73) {
        s.kind = StepKind::Stop;
        s.channel = SomeChannel(r);
    } else if (roll < 76) {
        s.kind = StepKind::Init;
    } else if (roll < 77) {
        s.kind = StepKind::Dispose;
    } else {
        // Changes draw from 0 to 7 alone, since their channel is used directly as an index into
        // the model's slots; the calls also get numbers outside that range.
        s.channel = r.Between(0, 7);
        switch (r.Below(4)) {
            case 0:
                s.kind = StepKind::SetState;
                s.a = SomeState(r);
                break;
            case 1:
                s.kind = StepKind::SetPositions;
                if (r.OneIn(2)) {
                    s.a = r.Pick<int64_t>({-1, 0, 0, 1, 2, 50, 99, 100, 101});
                    s.b = r.Pick<int64_t>({0, 100});
                } else {
                    SomePositions(r, s.a, s.b);
                }
                break;
            case 2:
                s.kind = StepKind::SetVolumeResult;
                s.a = r.OneIn(2) ? S_OK : SomeFailure(r);
                break;
            default:
                s.kind = StepKind::SetStopPolls;
                s.a = SomeStopPolls(r);
                break;
        }
    }
    return s;
}

std::string Hex(int64_t v) {
    std::ostringstream out;
    // The cast drops the sign extension: E_FAIL stored in 64 bits prints as 0x80004005 and not
    // with eight leading f digits.
    out << "0x" << std::hex << static_cast<uint32_t>(v);
    return out.str();
}

std::string Narrow(const wchar_t *path) {
    if (!path) return "null";
    std::wstring w(path);
    if (w.size() > 64) return "L\"<" + std::to_string(w.size()) + "-character path>\"";
    std::string out = "L\"";
    for (wchar_t ch : w) {
        if (ch >= 0x20 && ch < 0x7f) {
            out += static_cast<char>(ch);
        } else {
            char u[16];
            std::snprintf(u, sizeof u, ch > 0xffff ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(ch));
            out += u;
        }
    }
    return out + "\"";
}

// Only what differs from a graph that plays.
std::string DescribeScript(const Script &s) {
    static const char *const kKinds[] = {"graph", "control", "audio", "seeking"};
    const Script plain;
    std::ostringstream out;
    if (s.createResult != S_OK) out << " create " << Hex(s.createResult) << ";";
    if (s.createEmpty) out << " create gives nothing;";
    for (int kind = 0; kind < kRefKinds; ++kind) {
        if (s.queryResult[kind] != S_OK) out << " " << kKinds[kind] << " query " << Hex(s.queryResult[kind]) << ";";
        if (s.queryEmpty[kind]) out << " " << kKinds[kind] << " query gives nothing;";
    }
    if (s.renderResult != S_OK) out << " render " << Hex(s.renderResult) << ";";
    if (s.stateAfterRun != plain.stateAfterRun) out << " runs into state " << s.stateAfterRun << ";";
    if (s.pausedPollsAfterRun) out << " " << s.pausedPollsAfterRun << " paused polls after run;";
    if (s.runningPollsAfterStop) out << " " << s.runningPollsAfterStop << " running polls after stop;";
    if (s.current != plain.current || s.stop != plain.stop) out << " positions " << s.current << "/" << s.stop << ";";
    if (s.volumeResult != S_OK) out << " volume result " << Hex(s.volumeResult) << ";";
    std::string text = out.str();
    return text.empty() ? "" : "   next graph:" + text;
}

}  // namespace

// Rests on the order of StepKind: the six calls come first and Dispose is the last of them, so a
// new call has to be declared before Dispose and a new change after it.
bool IsCall(StepKind kind) { return kind <= StepKind::Dispose; }

const wchar_t *PathOf(int index) {
    if (index < 0) return nullptr;
    if (index == 3) return LongPath().c_str();
    return kPaths[index];
}

std::vector<Step> RandomSequence(uint64_t seed, int calls) {
    Rng r(seed);
    std::vector<Step> steps;
    // The host's first call, most of the time.
    if (!r.OneIn(20)) steps.push_back(Step{});
    // Changes are added without being counted, so the list grows longer than calls, by roughly 23
    // changes to 77 calls, and the loop ends on a call. The opening m_Init is not counted either.
    for (int made = 0; made < calls;) {
        steps.push_back(SomeStepOf(r));
        if (IsCall(steps.back().kind)) ++made;
    }
    return steps;
}

std::string Describe(const Step &s) {
    std::ostringstream out;
    std::string graph = "graph on channel " + std::to_string(s.channel) + ": ";
    switch (s.kind) {
        case StepKind::Init: out << "m_Init()"; break;
        case StepKind::Play:
            out << "m_Play(" << Narrow(PathOf(s.path)) << ", " << s.step << ", 0)" << DescribeScript(s.script);
            break;
        case StepKind::GetState: out << "m_GetState(" << s.channel << ")"; break;
        case StepKind::Volume: out << "m_Volume(" << s.channel << ", " << s.step << ")"; break;
        case StepKind::Stop: out << "m_Stop(" << s.channel << ")"; break;
        case StepKind::Dispose: out << "m_Dispose()"; break;
        case StepKind::SetState: out << graph << "state " << s.a; break;
        case StepKind::SetPositions: out << graph << "positions " << s.a << "/" << s.b; break;
        case StepKind::SetVolumeResult: out << graph << "volume result " << Hex(s.a); break;
        case StepKind::SetStopPolls: out << graph << s.a << " running polls after stop"; break;
    }
    return out.str();
}

}  // namespace model

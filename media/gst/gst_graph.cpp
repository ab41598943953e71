#include "gst_graph.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

#include "gst_convert.h"
#include "gst_file.h"

namespace media::gst {

namespace {

constexpr LONGLONG kUnknownStop = std::numeric_limits<LONGLONG>::max();
constexpr auto kRenderPollInterval = std::chrono::microseconds(250);
// A state query waits for the first sample no longer than this at a time:
// the start's own wait asks again and again, and a caller that waits behind
// it (the table is locked meanwhile) is not held up by a stalled output.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

LONGLONG ReferenceTime(gint64 ns) { return ns > 0 ? ToReferenceTime(ns) : 0; }

}  // namespace

HRESULT Graph::Create(REFIID iid, void **object) {
    auto *graph = new Graph();
    HRESULT hr = graph->QueryInterface(iid, object);
    graph->Release();
    return hr;
}

Graph::~Graph() {
    if (!pipeline_) return;
    try {
        if (target_.load() != State_Stopped) pipeline_->Halt();
        Pipeline::Retire(std::move(pipeline_));
    } catch (...) {
        // Out of memory: the pipeline is let go where it stands.
    }
}

HRESULT Graph::RenderFile(LPCWSTR file, LPCWSTR) {
    std::string path;
    if (!PathToUtf8(file, path)) return E_INVALIDARG;
    auto opened = std::make_shared<OpenedFile>();
    if (HRESULT hr = opened->Open(path); hr != S_OK) return hr;
    Stop();
    Pipeline::Retire(std::move(pipeline_));
    duration_.store(-1);
    shownPlaying_.store(false);
    startDeadline_ = Clock::now() + kPrerollLimit;
    const auto output = CurrentOutput();
    auto mixer = output->Ready(startDeadline_);
    if (!mixer) return VFW_E_CANNOT_RENDER;
    auto pipeline = Pipeline::Obtain(output);
    if (!pipeline) return VFW_E_CANNOT_RENDER;
    const HRESULT hr = pipeline->Load(opened, opened->location(), std::move(mixer), GainOf(level_.load()), startDeadline_);
    if (hr != S_OK) {
        Pipeline::Retire(std::move(pipeline));
        return hr;
    }
    pipeline_ = std::move(pipeline);
    return S_OK;
}

HRESULT Graph::Run() {
    if (!pipeline_) return E_FAIL;
    target_.store(State_Running);
    pipeline_->Play();
    return S_OK;
}

HRESULT Graph::Stop() {
    // A start given up before it was heard: its pipeline is not trusted again.
    if (pipeline_ && target_.load() == State_Running && !rendering_.load()) pipeline_->Forsake();
    target_.store(State_Stopped);
    rendering_.store(false);
    end_.store(-1);
    if (pipeline_) pipeline_->Halt();
    return S_OK;
}

bool Graph::WaitUntilRendering(LONG timeoutMs) {
    const auto wait = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(std::max<LONG>(timeoutMs, 0)), kWaitSlice);
    const auto deadline = std::min(Clock::now() + wait, startDeadline_);
    for (;;) {
        if (pipeline_->failed()) return false;
        if (pipeline_->ended() || pipeline_->Position() > 0) {
            rendering_.store(true);
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRenderPollInterval);
    }
}

HRESULT Graph::GetState(LONG timeoutMs, OAFilterState *state) {
    if (!state) return E_POINTER;
    *state = State_Stopped;
    if (!pipeline_ || target_.load() == State_Stopped || pipeline_->failed()) return S_OK;
    // Not heard yet: on its way to running.
    if (!rendering_.load() && !WaitUntilRendering(timeoutMs)) {
        if (!pipeline_->failed()) *state = State_Paused;
        return VFW_S_STATE_INTERMEDIATE;
    }
    if (!pipeline_->failed()) *state = State_Running;
    return S_OK;
}

HRESULT Graph::put_Volume(LONG volume) {
    if (volume > 0 || volume < kSilentVolume) return E_INVALIDARG;
    level_.store(volume);
    if (pipeline_) pipeline_->SetGain(GainOf(volume));
    return S_OK;
}

LONGLONG Graph::Duration() {
    if (pipeline_->TakeDurationChange()) {
        gint64 ns = -1;
        if (gst_element_query_duration(pipeline_->element(), GST_FORMAT_TIME, &ns) && ns >= 0)
            duration_.store(ToReferenceTime(ns));
    }
    return duration_.load();
}

HRESULT Graph::GetPositions(LONGLONG *current, LONGLONG *stop) {
    LONGLONG now = 0, end = 0;
    if (pipeline_ && target_.load() != State_Stopped) {
        const LONGLONG duration = Duration();
        if (pipeline_->ended()) {
            // The state stays running after the end; the positions say it ended.
            end = end_.load();
            if (end < 0) {
                end = std::max(ReferenceTime(pipeline_->Position()), duration);
                end_.store(end);
            }
            now = end;
            if (!shownPlaying_.exchange(true) && end > 1) now = end - 1;
        } else {
            now = ReferenceTime(pipeline_->Position());
            end = duration < 0 ? kUnknownStop : std::max(duration, now + 1);
            if (now > 0) shownPlaying_.store(true);
        }
    } else if (pipeline_) {
        end = std::max<LONGLONG>(Duration(), 0);
    }
    if (current) *current = now;
    if (stop) *stop = end;
    return S_OK;
}

}  // namespace media::gst

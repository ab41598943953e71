#include "gst_graph.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

#include "gst_convert.h"

namespace media::gst {

namespace {

constexpr LONGLONG kUnknownStop = std::numeric_limits<LONGLONG>::max();
constexpr LONG kSilentLevel = -10000;
constexpr auto kRenderPollInterval = std::chrono::microseconds(500);

bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

LONGLONG QueryPosition(GstElement *sink) {
    gint64 ns = 0;
    if (!gst_element_query_position(sink, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
    return ToReferenceTime(ns);
}

}  // namespace

HRESULT Graph::Create(REFIID iid, void **object) {
    auto *graph = new Graph();
    HRESULT hr = graph->QueryInterface(iid, object);
    graph->Release();
    return hr;
}

HRESULT Graph::RenderFile(LPCWSTR file, LPCWSTR) {
    std::string path;
    if (!PathToUtf8(file, path)) return E_INVALIDARG;
    // A FIFO or a device would block filesrc inside the state change itself,
    // where no preroll limit can reach it.
    if (!IsRegularFile(path)) return VFW_E_NOT_FOUND;
    Stop();
    duration_.store(-1);
    return pipeline_.Build(path, CurrentOutput(), GainOf(level_.load()), kPrerollLimit);
}

HRESULT Graph::Run() {
    if (!pipeline_.built()) return E_FAIL;
    target_.store(State_Running);
    return gst_element_set_state(pipeline_.element(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL
                                                                                                     : S_OK;
}

HRESULT Graph::Stop() {
    target_.store(State_Stopped);
    if (!pipeline_.built()) return S_OK;
    // Downward changes are synchronous: the streaming threads are stopped on return.
    gst_element_set_state(pipeline_.element(), GST_STATE_READY);
    rendering_.store(false);
    end_.store(-1);
    pipeline_.ClearEnd();
    return S_OK;
}

bool Graph::WaitUntilRendering(LONG timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<LONG>(timeoutMs, 0));
    GstElement *pipeline = pipeline_.element();
    gst_element_get_state(pipeline, nullptr, nullptr,
                          static_cast<GstClockTime>(std::max<LONG>(timeoutMs, 0)) * GST_MSECOND);
    for (;;) {
        GstState now = GST_STATE_NULL;
        gst_element_get_state(pipeline, &now, nullptr, 0);
        if (pipeline_.ended() || (now == GST_STATE_PLAYING && QueryPosition(pipeline_.sink()) > 0)) {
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
    if (!pipeline_.built() || target_.load() == State_Stopped) return S_OK;
    HRESULT hr = S_OK;
    if (target_.load() == State_Running && !rendering_.load() && !WaitUntilRendering(timeoutMs))
        hr = VFW_S_STATE_INTERMEDIATE;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(pipeline_.element(), &current, &pending, 0) == GST_STATE_CHANGE_ASYNC)
        hr = VFW_S_STATE_INTERMEDIATE;
    if (current == GST_STATE_PLAYING)
        *state = State_Running;
    else if (current == GST_STATE_PAUSED)
        *state = State_Paused;
    return hr;
}

HRESULT Graph::put_Volume(LONG volume) {
    if (volume > 0 || volume < kSilentLevel) return E_INVALIDARG;
    level_.store(volume);
    if (pipeline_.built()) pipeline_.SetGain(GainOf(volume));
    return S_OK;
}

LONGLONG Graph::Duration() {
    if (pipeline_.TakeDurationChange()) {
        gint64 ns = -1;
        if (gst_element_query_duration(pipeline_.element(), GST_FORMAT_TIME, &ns) && ns >= 0)
            duration_.store(ToReferenceTime(ns));
    }
    return duration_.load();
}

HRESULT Graph::GetPositions(LONGLONG *current, LONGLONG *stop) {
    LONGLONG now = 0, end = 0;
    if (pipeline_.built() && target_.load() != State_Stopped) {
        const LONGLONG duration = Duration();
        if (pipeline_.ended()) {
            // The state stays running after the end; the positions say it ended.
            now = end_.load();
            if (now < 0) {
                now = std::max(QueryPosition(pipeline_.sink()), duration);
                end_.store(now);
            }
            end = now;
        } else {
            now = QueryPosition(pipeline_.sink());
            end = duration < 0 ? kUnknownStop : std::max(duration, now + 1);
        }
    } else if (pipeline_.built()) {
        end = std::max<LONGLONG>(Duration(), 0);
    }
    if (current) *current = now;
    if (stop) *stop = end;
    return S_OK;
}

}  // namespace media::gst

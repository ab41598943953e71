/*
 * Plays one file as a voice in a mixer. RenderFile tries the store first, then a decoder feeding a
 * ring, then a pipeline, and leaves voice_ and mixer_ set together; the other calls work on that
 * voice. pipeline_ is set on the last road only, and LetGo goes by it to decide who takes the
 * voice out of the mix.
 */
#include "gst_graph.h"

#include <algorithm>
#include <string>

#include "address_space.h"
#include "gst_convert.h"
#include "gst_file.h"
#include "sound_store.h"
#include "stream_feeder.h"

namespace media::gst {

namespace {

// Frames as 100 ns units.
LONGLONG ReferenceTime(int64_t frames) {
    // Multiplied before dividing to keep the fraction: at 48000 Hz, 48 frames give 10000 units,
    // where 208 units a frame would give 9984. An unknown length (-1) gives 0.
    return frames > 0 ? static_cast<LONGLONG>(frames) * 10000000 / kMixFormat.rate : 0;
}

}  // namespace

HRESULT Graph::Create(REFIID iid, void **object) {
    auto *graph = new Graph();
    HRESULT hr = graph->QueryInterface(iid, object);
    // Drops the creating reference: the caller's from QueryInterface remains, or the graph goes if
    // that failed.
    graph->Release();
    return hr;
}

Graph::~Graph() {
    try {
        LetGo();
    } catch (...) {
        // Out of memory: what is left is let go where it stands.
    }
}

void Graph::LetGo() {
    if (voice_) {
        // For a ring, the feeder's next TopUp sees this and gives up the decoder.
        voice_->source().Abandon();
        // A stored or ring-fed sound's voice leaves the mix once its fade is
        // mixed (the ring still holds what the fade reads); a pipeline's is
        // waited for by the thread that retires the pipeline.
        if (!pipeline_ && mixer_) mixer_->Release(voice_);
    }
    voice_.reset();
    Pipeline::Release(std::move(pipeline_));
    mixer_.reset();
}

HRESULT Graph::RenderFile(LPCWSTR file, LPCWSTR) {
    std::string path;
    if (!PathToUtf8(file, path)) return E_INVALIDARG;
    auto opened = std::make_shared<OpenedFile>();
    if (HRESULT hr = opened->Open(path); hr != S_OK) return hr;
    // Only now is the old sound let go, so a bad path leaves it playing; a failure further down
    // leaves no voice, and Run then fails.
    Stop();
    LetGo();
    streamedLength_ = -1;
    const auto deadline = Clock::now() + kPrerollLimit;
    const auto output = CurrentOutput();
    auto mixer = output->Ready();
    if (!mixer) return VFW_E_CANNOT_RENDER;
    const double gain = GainOf(level_.load());
    std::unique_ptr<VoiceSource> source;
    std::unique_ptr<SoundDecoder> unstored;
    // Success has three outcomes: a source ready to play, a decoder in unstored for the feeder, or
    // neither, which leads to the pipeline.
    HRESULT hr = SoundStore::Instance().Open(path, *opened, &source, &unstored);
    if (hr < 0) return hr;
    if (unstored) {
        hr = StreamFeeder::Instance().Open(std::move(unstored), &source);
        if (hr < 0) return hr;
    }
    if (source) {
        mixer_ = std::move(mixer);
        voice_ = std::make_shared<Voice>(std::move(source), gain);
        return S_OK;
    }
    // Neither stored nor read by libsndfile: streamed through a pipeline of its own.
    if (!AddressSpaceToSpare(kRoomPerGraph)) return E_OUTOFMEMORY;
    auto pipeline = Pipeline::Obtain(output);
    if (!pipeline) return VFW_E_CANNOT_RENDER;
    hr = pipeline->Load(opened, mixer, gain, deadline);
    if (hr != S_OK) {
        Pipeline::Release(std::move(pipeline));
        return hr;
    }
    mixer_ = std::move(mixer);
    voice_ = pipeline->voice();
    pipeline_ = std::move(pipeline);
    return S_OK;
}

HRESULT Graph::Run() {
    if (!voice_) return E_FAIL;
    return mixer_->Start(voice_) ? S_OK : E_FAIL;
}

HRESULT Graph::Stop() {
    if (voice_) voice_->Fade();
    return S_OK;
}

HRESULT Graph::GetState(LONG, OAFilterState *state) {
    if (!state) return E_POINTER;
    const bool running = voice_ && voice_->committed() && !voice_->stopped() && !voice_->lost();
    *state = running ? State_Running : State_Stopped;
    return S_OK;
}

HRESULT Graph::put_Volume(LONG volume) {
    if (volume > 0 || volume < kSilentVolume) return E_INVALIDARG;
    // Kept even without a voice: RenderFile starts the next one at this level.
    level_.store(volume);
    if (voice_) voice_->SetGain(GainOf(volume));
    return S_OK;
}

int64_t Graph::StreamedLength() {
    // The pipeline is queried only after it reports a new duration; a failed query keeps the last
    // length. 1.5 s becomes 72000 frames at 48000 Hz.
    if (pipeline_ && pipeline_->TakeDurationChange()) {
        gint64 ns = -1;
        if (gst_element_query_duration(pipeline_->element(), GST_FORMAT_TIME, &ns) && ns >= 0)
            streamedLength_ = static_cast<int64_t>(gst_util_uint64_scale_int(static_cast<guint64>(ns), kMixFormat.rate, GST_SECOND));
    }
    return streamedLength_;
}

HRESULT Graph::GetPositions(LONGLONG *current, LONGLONG *stop) {
    Voice::Positions at;
    if (voice_) {
        at = voice_->PositionsAt(mixer_->Heard(), StreamedLength());
        // Once stopped, the position reads 0 while the stop position stands.
        if (voice_->stopped()) at.current = 0;
    }
    if (current) *current = ReferenceTime(at.current);
    if (stop) *stop = ReferenceTime(at.stop);
    return S_OK;
}

}  // namespace media::gst

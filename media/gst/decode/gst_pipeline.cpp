#include "gst_pipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "appsink_source.h"
#include "gst_retired_pipelines.h"

namespace media::gst {

namespace {

// How long a start waits for a pipeline on its way to rest (a fade, then
// well under a millisecond): a start right after a stop then finds it kept.
constexpr auto kRestWait = std::chrono::milliseconds(50);
constexpr auto kFadePoll = std::chrono::milliseconds(1);
// Coming to rest takes milliseconds; past this the change is left to the
// worker, which frees the pipeline if it ever returns.
constexpr auto kRestLimit = std::chrono::milliseconds(250);

// The mixer's format, or 16-bit at its rate and channels: a 16-bit file
// then reaches the appsink as read, half the bytes queued and no converter
// with its working buffers; the voice widens it as the mixer takes it.
// Float first: what is converted anyway comes out as float.
GstCaps *CapsOf(Format format) {
    GstCaps *caps = gst_caps_new_empty();
    for (GstAudioFormat sample : {GST_AUDIO_FORMAT_F32, GST_AUDIO_FORMAT_S16}) {
        GstAudioInfo info;
        gst_audio_info_set_format(&info, sample, format.rate, format.channels, nullptr);
        gst_caps_append(caps, gst_audio_info_to_caps(&info));
    }
    return caps;
}

}  // namespace

std::shared_ptr<Pipeline> Pipeline::Obtain(const std::shared_ptr<Output> &output) {
    if (auto kept = TakeKeptPipeline(*output, kRestWait)) return kept;
    return Make(output);
}

Pipeline::~Pipeline() {
    // Only reached at NULL (TearDown) or never built: no streaming thread is left.
    voice_.reset();
    if (!pipeline_) return;
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
}

void Pipeline::Wake() {
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

void Pipeline::TearDown() { gst_element_set_state(pipeline_, GST_STATE_NULL); }

HRESULT Pipeline::Load(std::shared_ptr<OpenedFile> file, std::shared_ptr<Mixer> mixer, double gain,
                       Clock::time_point deadline) {
    if (failed_.load() || wedged_.load()) return E_FAIL;
    if (voice_) mixer_->Remove(voice_);
    voice_.reset();
    mixer_ = std::move(mixer);
    auto cut = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(fileLock_);
        file_ = file;
        cut_ = cut;
    }
    durationChanged_.store(true);
    pushOnly_.store(false);
    {
        std::lock_guard lock(lock_);
        soundReady_ = prerolled_ = false;
        queued_ = 0;
        reachedEnd_ = std::make_shared<std::atomic<bool>>(false);
    }
    GstCaps *caps = CapsOf(mixer_->format());
    g_object_set(sink_, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(source_, "location", file->location().c_str(), nullptr);
    auto self = shared_from_this();
    // The sound is decoded ahead into the appsink; the mixer takes it from Play.
    worker_->Post([self] {
        if (gst_element_set_state(self->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            self->failed_.store(true);
            self->Wake();
        }
    });
    std::unique_lock lock(lock_);
    const bool settled = changed_.wait_until(lock, deadline, [this] {
        // Sound enough to be mixed from (the first buffer of a file may be
        // short), its whole sound, or none at all.
        return queued_ >= kReadyBuffers || reachedEnd_->load() || (prerolled_ && !soundReady_) || failed_.load();
    });
    if (!settled) {
        wedged_.store(true);
        return VFW_E_TIMEOUT;
    }
    // A sink that prerolled with no sound had an empty stream.
    if (failed_.load() || !soundReady_) return VFW_E_CANNOT_RENDER;
    auto ended = reachedEnd_;
    lock.unlock();
    voice_ = std::make_shared<Voice>(std::make_unique<AppsinkSource>(sink_, std::move(ended), std::move(cut)), gain);
    loadedOnce_.store(true);
    return S_OK;
}

bool Pipeline::failed() const {
    return failed_.load(std::memory_order_acquire) || wedged_.load() || (voice_ && voice_->lost());
}

bool Pipeline::Keepable() const { return !failed() && loadedOnce_.load(); }

void Pipeline::Release(std::shared_ptr<Pipeline> pipeline) {
    if (!pipeline) return;
    if (pipeline->voice_) pipeline->voice_->Fade();
    RetirePipeline(std::move(pipeline), true);
}

namespace {

// Wedged pipelines that could not be handed to their worker (no memory):
// held here for good, since neither ending nor freeing one is safe while
// its state change hangs. Fixed, so holding one allocates nothing.
std::array<std::shared_ptr<Pipeline>, 64> g_stranded;
std::atomic<size_t> g_strandedCount{0};

}  // namespace

void Pipeline::Strand(std::shared_ptr<Pipeline> pipeline) noexcept {
    const size_t at = g_strandedCount.fetch_add(1);
    if (at < g_stranded.size()) {
        g_stranded[at] = std::move(pipeline);
    } else {
        pipeline->TearDown();  // more than ever seen: waits for it here
    }
}

void Pipeline::ComeToRest(std::shared_ptr<Pipeline> pipeline, bool keep, Clock::time_point fadeBy) noexcept {
    Pipeline &p = *pipeline;
    const bool wedged = p.wedged_.load();
    // Once handed over, the job's reference is the one that counts: the
    // pipeline is kept or freed on its worker, whoever waited for it. Until
    // then this one holds it, so whatever fails on the way (no memory for
    // the job, say) never drops a pipeline that still plays.
    try {
        if (const auto voice = p.voice_) {
            // What it still gives (a fade) is mixed before it goes.
            while (voice->committed() && !voice->quiet() && Clock::now() < fadeBy)
                std::this_thread::sleep_for(kFadePoll);
            p.mixer_->Remove(voice);
        }
        keep = keep && p.Keepable();
        auto job = [pipeline, keep]() mutable {
            Pipeline &q = *pipeline;
            // At rest in NULL: from READY a sound stopped mid-play left what it
            // had decoded ahead to open the next file's.
            const bool rest = keep && gst_element_set_state(q.pipeline_, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS;
            if (rest) {
                std::lock_guard lock(q.fileLock_);
                q.file_.reset();  // at rest, the source reads nothing: the descriptor goes
            }
            if (!rest || !KeepPipeline(pipeline, *q.output_)) q.TearDown();
            pipeline = nullptr;
        };
        Worker &worker = *p.worker_;
        // A wedged one goes behind the change that never came back, if it ever does.
        if (wedged)
            worker.Post(std::move(job));
        else
            worker.Call(std::move(job), Clock::now() + kRestLimit);
    } catch (...) {
        // Ended here, on the caller's thread, before it is let go.
        if (!wedged) p.TearDown();
        else
            Strand(std::move(pipeline));
    }
}

GstPadProbeReturn Pipeline::OnRead(GstPad *, GstPadProbeInfo *info, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::shared_ptr<OpenedFile> file;
    std::shared_ptr<std::atomic<bool>> cut;
    {
        std::lock_guard lock(self->fileLock_);
        file = self->file_;
        cut = self->cut_;
    }
    // Read first, then looked at: bytes written before this read show in
    // the file's identity now, and nothing decoded from them is heard.
    if (!file || !cut || cut->load() || file->Changed()) {
        if (cut) cut->store(true, std::memory_order_release);
        return (info->type & GST_PAD_PROBE_TYPE_PUSH) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn Pipeline::OnSample(gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    if (++self->queued_ == kReadyBuffers) self->changed_.notify_all();
    return GST_FLOW_OK;
}

GstFlowReturn Pipeline::OnPreroll(GstElement *, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    self->soundReady_ = true;
    self->changed_.notify_all();
    return GST_FLOW_OK;
}

void Pipeline::OnEos(GstElement *, gpointer data) {
    auto *self = static_cast<Pipeline *>(data);
    std::lock_guard lock(self->lock_);
    if (self->reachedEnd_) self->reachedEnd_->store(true, std::memory_order_release);
    self->changed_.notify_all();
}


}  // namespace media::gst

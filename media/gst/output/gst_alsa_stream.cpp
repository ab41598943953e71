// The ALSA device's stream, where no sound server answers:
//   appsrc ! audioconvert ! audioresample ! alsasink
// with the mixer run whenever the source runs low. Opening the device runs
// on a worker with a deadline: a device may hang.
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>

#include <atomic>

#include "gst_stream.h"
#include "gst_worker.h"

namespace media::gst {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// 48000 / 200 is 240 frames, so a stereo float block is 240 * 2 * 4 = 1920 bytes.
constexpr int kBlockFrames = kRate / 200;  // 5 ms a push
// In microseconds, as alsasink's properties take them. Both are gint64 because g_object_set reads
// its arguments at the property's own width.
constexpr gint64 kBufferUs = 40000;
constexpr gint64 kLatencyUs = 10000;

// The source pulls the sound: when its queue runs low, OnNeedData mixes one block, pushes it and
// reports the sink's position to the mixer. A pipeline error reaches OnMessage, which ends alive()
// and loses the voices.
class AlsaStream final : public Stream {
public:
    ~AlsaStream() override {
        if (!pipeline_) return;
        GstElement *pipeline = pipeline_;
        auto worker = Worker::Start();
        if (!worker) return;  // left open rather than closed where it could hang
        // The callbacks use this object: gone before it is.
        Detach();
        // The lambda holds the pipeline and not this object, since a device that hangs may keep it
        // running past the one-second limit.
        worker->Call(
            [pipeline] {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            },
            Clock::now() + std::chrono::seconds(1));
    }

    bool Open(Mixer &mixer, Clock::time_point deadline) override {
        mixer_ = &mixer;
        GError *error = nullptr;
        // A parse can set an error and still return a pipeline, so the error is only freed and the
        // pointer decides.
        pipeline_ = gst_parse_launch(
            "appsrc name=mix format=time stream-type=stream ! audioconvert ! audioresample ! alsasink name=out", &error);
        if (error) g_error_free(error);
        if (!pipeline_) return false;
        source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "mix");
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
        if (!source_ || !sink) {
            if (sink) gst_object_unref(sink);
            return false;
        }
        g_object_set(sink, "buffer-time", kBufferUs, "latency-time", kLatencyUs, nullptr);
        sink_ = sink;
        // From here source_ and sink_ are borrowed pointers, valid as long as the pipeline is.
        gst_object_unref(sink);  // the bin holds it
        gst_object_unref(source_);
        GstAudioInfo info;
        gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_F32, kRate, kChannels, nullptr);
        GstCaps *caps = gst_audio_info_to_caps(&info);
        // The queue's limit is one block, 1920 bytes, so little sound is mixed ahead of need.
        g_object_set(source_, "caps", caps, "max-bytes", static_cast<guint64>(kBlockFrames * kChannels * sizeof(float)),
                     nullptr);
        gst_caps_unref(caps);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = OnNeedData;
        gst_app_src_set_callbacks(GST_APP_SRC(source_), &callbacks, this, nullptr);
        GstBus *bus = gst_element_get_bus(pipeline_);
        // A sync handler runs on the thread that posts the message, so no main loop is needed.
        gst_bus_set_sync_handler(bus, OnMessage, this, nullptr);
        gst_object_unref(bus);
        // Comes before the state change, which can already make the source ask for data and so
        // call Mix.
        mixer.Begin({kRate, kChannels});
        auto worker = Worker::Start();
        if (!worker) return false;
        // The worker's own reference: after a timeout this object drops its own, and the pipeline
        // lasts until the state change returns.
        GstElement *pipeline = GST_ELEMENT(gst_object_ref(pipeline_));
        // Shared with the lambda, which may store its result after Open has returned.
        auto opened = std::make_shared<std::atomic<bool>>(false);
        const bool returned = worker->Call(
            [pipeline, opened] {
                // An asynchronous state change counts as opened too; only an outright failure does
                // not.
                opened->store(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
                gst_object_unref(pipeline);
            },
            deadline);
        if (!returned) {
            // Stuck in the device: the worker keeps it; this object must not be reached from it.
            Detach();
            // Detach still reads pipeline_, so it runs first. The null then makes the destructor
            // leave the pipeline alone.
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
            return false;
        }
        alive_.store(opened->load());
        return alive_.load();
    }

    bool alive() const override { return alive_.load(); }

private:
    void Detach() {
        if (!source_) return;
        GstAppSrcCallbacks none{};
        gst_app_src_set_callbacks(GST_APP_SRC(source_), &none, nullptr, nullptr);
        GstBus *bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }

    static void OnNeedData(GstAppSrc *source, guint, gpointer data) {
        auto *self = static_cast<AlsaStream *>(data);
        const gsize bytes = static_cast<gsize>(kBlockFrames) * kChannels * sizeof(float);
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        if (!buffer) return;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            return;
        }
        // Read before Mix, so the timestamp is that of the block's first frame: 480 gives 10 ms,
        // and the block lasts 5 ms.
        const int64_t at = self->mixer_->written();
        self->mixer_->Mix(reinterpret_cast<float *>(map.data), kBlockFrames);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(static_cast<guint64>(at), GST_SECOND, kRate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(kBlockFrames, GST_SECOND, kRate);
        // The push takes over the buffer, so it is not released here.
        gst_app_src_push_buffer(source, buffer);
        gint64 position = -1;
        // No position is known until the sink can answer, and then nothing is reported. A position
        // of 20 ms becomes 960 frames.
        if (gst_element_query_position(self->sink_, GST_FORMAT_TIME, &position) && position >= 0)
            self->mixer_->Played(static_cast<int64_t>(gst_util_uint64_scale_int(static_cast<guint64>(position), kRate, GST_SECOND)),
                                 Clock::now());
    }

    static GstBusSyncReply OnMessage(GstBus *, GstMessage *message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            auto *self = static_cast<AlsaStream *>(data);
            // The exchange lets just the first of several errors call Lose.
            if (self->alive_.exchange(false)) self->mixer_->Lose();
        }
        // A handler that answers GST_BUS_DROP must release the message itself.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    Mixer *mixer_ = nullptr;
    GstElement *pipeline_ = nullptr;
    GstElement *source_ = nullptr;
    GstElement *sink_ = nullptr;
    // Atomic because the thread that posts an error clears it while others read it.
    std::atomic<bool> alive_{false};
};

}  // namespace

std::unique_ptr<Stream> MakeAlsaStream() { return std::make_unique<AlsaStream>(); }

}  // namespace media::gst

// PipeWire's monitor through a native capture stream: every buffer comes
// with the time of the graph cycle that played it. The stream asks no
// latency of its own, so the graph runs at the quantum the contestants ask
// for (parec asking 5 ms would drive it down to 256 frames for everyone).
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <stdexcept>

#include "figures.h"
#include "monitor.h"

namespace {

// Process() runs on PipeWire's data thread and hands each buffer to Add(), while the constructor
// waits on `started_` for the first one.
class PipeWireMonitor final : public Monitor {
public:
    PipeWireMonitor() : Monitor(true) {
        // A static initialiser runs once per process, so later monitors do not initialise PipeWire
        // again.
        static const bool initialised = [] {
            pw_init(nullptr, nullptr);
            return true;
        }();
        (void)initialised;
        loop_ = pw_thread_loop_new("bench-monitor", nullptr);
        if (!loop_) throw std::runtime_error("no PipeWire loop");
        pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, "out",
                                                 nullptr);
        // Static because the stream keeps a pointer to this table for as long as it lives.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = [](void *self) { static_cast<PipeWireMonitor *>(self)->Process(); };
            return e;
        }();
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "bench-monitor", props, &events, this);
        // The format is built inside this buffer, which therefore has to stay in scope until
        // pw_stream_connect has returned.
        uint8_t pod[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = Heard::kRate;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // MAP_BUFFERS makes the buffers readable through data.data; RT_PROCESS calls Process()
        // straight from the data thread instead of the loop's.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        // The loop is started last, so the stream can be connected without taking the loop's lock.
        if (!stream_ || pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0 ||
            pw_thread_loop_start(loop_) < 0) {
            Stop();
            throw std::runtime_error("cannot record PipeWire's monitor");
        }
        const double deadline = Now() + 5;
        while (!started_.load() && Now() < deadline) Sleep(0.005);
        if (!started_.load()) {
            Stop();
            throw std::runtime_error("the monitor gives no sound");
        }
    }
    ~PipeWireMonitor() override { Stop(); }

private:
    // Stops the loop's thread first, then destroys the stream, then the loop the stream was made
    // on. The null checks let it clean up after a constructor that got only part of the way, and
    // the cleared pointers make a second call harmless.
    void Stop() {
        if (loop_) pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (loop_) pw_thread_loop_destroy(loop_);
        stream_ = nullptr;
        loop_ = nullptr;
    }

    void Process() {
        // Null when no filled buffer is waiting, in which case there is nothing to give back
        // either.
        pw_buffer *buffer = pw_stream_dequeue_buffer(stream_);
        if (!buffer) return;
        const spa_data &data = buffer->buffer->datas[0];
        pw_time time{};
        pw_stream_get_time_n(stream_, &time, sizeof time);
        if (data.data && data.chunk) {
            const auto *frames = reinterpret_cast<const float *>(static_cast<const char *>(data.data) + data.chunk->offset);
            // The chunk's size is in bytes and a stereo float frame takes 8, so 8192 bytes are
            // 1024 frames. The cycle time comes in nanoseconds and is stored in seconds.
            Add(frames, data.chunk->size / (2 * sizeof(float)), static_cast<double>(time.now) * 1e-9);
            started_.store(true);
        }
        // Each dequeued buffer is returned, even one without data; otherwise the stream would run
        // out of buffers.
        pw_stream_queue_buffer(stream_, buffer);
    }

    pw_thread_loop *loop_ = nullptr;
    pw_stream *stream_ = nullptr;
    std::atomic<bool> started_{false};
};

}  // namespace

std::unique_ptr<Monitor> StartPipeWireMonitor() { return std::make_unique<PipeWireMonitor>(); }

/*
 * Turns one opened file into interleaved float frames in the mixer's format, pulled by the caller
 * rather than paced by a clock. Open starts the pipeline and waits for a first buffer, which stays
 * mapped so that the first Read hands it out. Read then copies from the mapped buffer and pulls
 * the next once it is used up. The framework's threads touch only Shared, whose atomic flags tell
 * Read and Open that the file changed or an element failed. The destructor stops those threads
 * before Shared goes.
 */
#include "gst_sound_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gst_decoding_elements.h"
#include "mixer.h"

namespace media::gst {

namespace {

// A decode that gives no sound for this long has stalled: it fails.
constexpr auto kStall = std::chrono::seconds(3);
// Each pull waits no longer, so that whoever decodes sees a stop at once.
constexpr GstClockTime kPullWait = 20 * GST_MSECOND;

// The lowest bitrate MPEG audio has at `rate`: 32 kbit/s for MPEG-1
// (32 kHz and up), 8 for MPEG-2 and 2.5.
int64_t LowestMpegBitrate(int rate) { return rate >= 32000 ? 32000 : 8000; }

// The search recurses because decodebin nests the parsers and decoders it picks inside itself.
// Each GValue holds a reference to its element, which the reset releases before the next step.
bool HoldsElement(GstElement *bin, const char *factoryName) {
    bool found = false;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        found = factory && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

}  // namespace

// Handed to the callbacks as a plain pointer, so it must outlive the streaming threads: the
// decoder's destructor brings the pipeline to NULL in its body, and the member holding this is
// released only afterwards.
struct GstSoundDecoder::Shared {
    int fd = -1;  // our own descriptor of the file, for fstat
    FileIdentity identity;
    GstElement *convert = nullptr;
    std::atomic<bool> failed{false};
    std::atomic<bool> changed{false};
    std::atomic<int> rate{0};  // of the decoded sound, before conversion

    ~Shared() {
        if (fd >= 0) ::close(fd);
    }

    // Read first, then looked at: bytes written before this read show in
    // the identity now, and nothing decoded from them is handed out.
    static GstPadProbeReturn OnRead(GstPad *, GstPadProbeInfo *info, gpointer data) {
        auto *self = static_cast<Shared *>(data);
        if (self->changed.load() || self->identity.LeftBy(self->fd)) {
            self->changed.store(true);
            // Only a pushed buffer is dropped. A pulled one goes through to the demuxer that asked
            // for it, and the flag alone keeps its sound from the caller.
            return (info->type & GST_PAD_PROBE_TYPE_PUSH) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        }
        return GST_PAD_PROBE_OK;
    }

    static void OnPadAdded(GstElement *, GstPad *pad, gpointer data) {
        auto *self = static_cast<Shared *>(data);
        GstCaps *caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        GstAudioInfo info;
        const bool audio = caps && gst_caps_get_size(caps) > 0 &&
                           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
        // The rate stays 0 if the caps are not yet settled enough to parse, and Open then makes no
        // estimate from a bitrate.
        if (audio && gst_audio_info_from_caps(&info, caps)) self->rate.store(GST_AUDIO_INFO_RATE(&info));
        if (caps) gst_caps_unref(caps);
        if (!audio) return;  // left unlinked: a file without audio gives no sound
        GstPad *in = gst_element_get_static_pad(self->convert, "sink");
        // The first audio pad wins; further audio streams of the file stay unlinked.
        if (!gst_pad_is_linked(in)) gst_pad_link(pad, in);
        gst_object_unref(in);
    }

    static GstBusSyncReply OnMessage(GstBus *, GstMessage *message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) static_cast<Shared *>(data)->failed.store(true);
        gst_message_unref(message);  // nobody pops this bus
        return GST_BUS_DROP;
    }
};

std::unique_ptr<GstSoundDecoder> GstSoundDecoder::Open(const OpenedFile &file, Clock::time_point deadline) {
    std::unique_ptr<GstSoundDecoder> d(new GstSoundDecoder());
    d->shared_ = std::make_shared<Shared>();
    Shared &shared = *d->shared_;
    // A duplicate keeps the file open for as long as the decoder lives, whatever becomes of the
    // caller's OpenedFile.
    shared.fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (shared.fd < 0) return nullptr;
    shared.identity = file.identity();
    DecodingElements made;
    if (!made.Make()) return nullptr;
    GstElement *source = made.source, *decoder = made.decoder, *convert = made.convert,
               *resample = made.resample, *sink = made.sink, *pipeline = made.pipeline;
    d->pipeline_ = pipeline;
    d->sink_ = sink;
    shared.convert = convert;
    // Opening by descriptor reaches the very file that was checked, even if its path has since
    // been renamed or replaced.
    const std::string location = "/proc/self/fd/" + std::to_string(shared.fd);
    g_object_set(source, "location", location.c_str(), nullptr);
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_F32, kMixFormat.rate, kMixFormat.channels, nullptr);
    GstCaps *caps = gst_audio_info_to_caps(&info);
    // With drop off, a full queue of 16 buffers blocks the decoding thread until the caller pulls,
    // which bounds memory without losing sound.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 16u, "drop", FALSE, "enable-last-sample", FALSE,
                 nullptr);
    gst_caps_unref(caps);
    if (!gst_element_link(source, decoder) || !gst_element_link_many(convert, resample, sink, nullptr)) return nullptr;
    GstPad *read = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(read, GST_PAD_PROBE_TYPE_BUFFER, Shared::OnRead, &shared, nullptr);
    gst_object_unref(read);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(Shared::OnPadAdded), &shared);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, Shared::OnMessage, &shared, nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return nullptr;

    // The first sound, or the end of a file that holds none.
    d->lastSound_ = Clock::now();
    // The deadline is looked at after each empty pull, so it can be overrun by about one
    // kPullWait. Failure is tested before end-of-stream, so a broken file gives null rather than
    // an empty sound.
    while (!d->Pull(kPullWait)) {
        if (shared.failed.load() || shared.changed.load() || Clock::now() >= deadline) return nullptr;
        if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
            d->expected_ = 0;
            return d;
        }
    }
    gint64 ns = -1;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns) && ns > 0) {
        // Rounded up so that a part frame counts: at a mix rate of 44100, one second and one
        // nanosecond gives 44101 frames.
        d->expected_ = static_cast<int64_t>(gst_util_uint64_scale_int_ceil(static_cast<guint64>(ns), kMixFormat.rate, GST_SECOND));
    } else if (shared.rate.load() > 0 && HoldsElement(pipeline, "mpegaudioparse")) {
        // For example, 1,000,000 bytes of 44.1 kHz MPEG audio are 8,000,000 bits, at most 250 s at
        // 32 kbit/s, or 12,000,000 frames at a mix rate of 48000.
        const auto bits = static_cast<guint64>(file.identity().size) * 8;
        d->expected_ = static_cast<int64_t>(
            gst_util_uint64_scale(bits, static_cast<guint64>(kMixFormat.rate), static_cast<guint64>(LowestMpegBitrate(shared.rate.load()))));
    }
    return d;
}

// Also cleans up after each early return in Open, where the pipeline may not have been made yet.
GstSoundDecoder::~GstSoundDecoder() {
    Drop();
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);  // joins its streaming threads
    GstBus *bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
}

void GstSoundDecoder::Drop() {
    // The buffer belongs to the sample, so it is unmapped before the sample's reference is given
    // up. Calling this with nothing held is harmless.
    if (buffer_) gst_buffer_unmap(buffer_, &map_);
    if (sample_) gst_sample_unref(sample_);
    sample_ = nullptr;
    buffer_ = nullptr;
    at_ = frames_ = 0;
}

// False means no sample came within `wait`, or the stream ended. True may still leave frames_ at
// 0, when the buffer could not be mapped.
bool GstSoundDecoder::Pull(GstClockTime wait) {
    Drop();
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), wait);
    if (!sample) return false;
    lastSound_ = Clock::now();
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_buffer_map(buffer, &map_, GST_MAP_READ)) {
        gst_sample_unref(sample);
        return true;  // nothing in it
    }
    sample_ = sample;
    buffer_ = buffer;
    frames_ = map_.size / (sizeof(float) * static_cast<size_t>(kMixFormat.channels));
    return true;
}

// Hands out at most what is left of one buffer: with 1024 frames mapped and room for 600, two
// calls give 600 and then 424. kMore with 0 frames means nothing has arrived yet and the caller
// should ask again.
SoundDecoder::Result GstSoundDecoder::Read(float *out, int64_t room, int64_t *frames) {
    *frames = 0;
    if (shared_->changed.load()) return Result::kChanged;
    if (room <= 0) return Result::kEnd;
    if (at_ >= frames_) {
        if (!Pull(kPullWait)) {
            // Checked ahead of failure, since a file altered mid-read can also make an element
            // fail, and the change is the truer answer.
            if (shared_->changed.load()) return Result::kChanged;
            if (shared_->failed.load() || Clock::now() - lastSound_ > kStall) return Result::kFailed;
            return gst_app_sink_is_eos(GST_APP_SINK(sink_)) ? Result::kEnd : Result::kMore;
        }
        // Decoded before the check saw a change? Nothing after the change is handed out.
        if (shared_->changed.load()) return Result::kChanged;
    }
    const size_t n = std::min(frames_ - at_, static_cast<size_t>(room));
    const size_t channels = static_cast<size_t>(kMixFormat.channels);
    std::memcpy(out, reinterpret_cast<const float *>(map_.data) + at_ * channels, n * channels * sizeof(float));
    at_ += n;
    *frames = static_cast<int64_t>(n);
    return Result::kMore;
}

}  // namespace media::gst

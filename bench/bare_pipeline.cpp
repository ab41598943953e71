// Bare GStreamer pipelines, driven directly with no layer of ours in between:
// the shape the library builds (rebuilt per start, or kept and reused as
// ours is), and the framework's floor for a start.
#include <gst/gst.h>

#include <array>
#include <map>

#include "contestant.h"

namespace {

// Counts polls, not time: a poll returns at once when no state change is pending and otherwise
// waits up to kStateTimeout.
constexpr int kStartupTests = 5000;
constexpr GstClockTime kStateTimeout = 200 * GST_MSECOND;

// The row's output; pulsesink with the buffer the library gives its own.
GstElement *MakeSink(Sink sink) {
    GstElement *element = nullptr;
    if (sink == Sink::kSilent) {
        element = gst_element_factory_make("fakesink", nullptr);
        // With sync on, fakesink holds buffers to the clock, so the silent row plays in real time
        // and not as fast as it decodes.
        if (element) g_object_set(element, "sync", TRUE, nullptr);
    } else {
        element = gst_element_factory_make("pulsesink", nullptr);
        // Both are microseconds, 40 ms and 10 ms. The properties are 64-bit and g_object_set is
        // variadic, so a plain int could be read at the wrong width.
        if (element) g_object_set(element, "buffer-time", gint64{40000}, "latency-time", gint64{10000}, nullptr);
    }
    return element;
}

void LinkToNext(GstElement *, GstPad *pad, gpointer next) {
    GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(next), "sink");
    // A demuxer or decodebin can bring several pads; the first that links takes the sink pad and
    // later ones stay unlinked.
    if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// `elements` linked in order into a new pipeline; where an element makes
// its source pad later (demuxers, decodebin), linked when the pad comes.
GstElement *Chain(std::initializer_list<GstElement *> elements) {
    GstElement *pipeline = gst_pipeline_new(nullptr);
    bool made = pipeline != nullptr;
    for (GstElement *e : elements) made = made && e;
    if (!made) {
        // New elements carry a floating reference that no bin has taken. ref_sink turns it into an
        // owned one, so the unref after it frees the element.
        for (GstElement *e : elements)
            if (e) gst_object_unref(gst_object_ref_sink(e));
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    // The pipeline takes over the floating references here, so from now on freeing it frees the
    // elements. They are added before linking because linked elements must share a parent.
    for (GstElement *e : elements) gst_bin_add(GST_BIN(pipeline), e);
    const auto *from = elements.begin();
    // Walks neighbouring pairs. In LibraryShape, decodebin to audioconvert is the pair that cannot
    // link yet, so it waits for the pad.
    for (const auto *to = from + 1; to != elements.end(); ++from, ++to)
        if (!gst_element_link(*from, *to)) g_signal_connect(*from, "pad-added", G_CALLBACK(LinkToNext), *to);
    return pipeline;
}

GstElement *Make(const char *factory) { return gst_element_factory_make(factory, nullptr); }

// filesrc ! queue ! decodebin ! audioconvert ! audioresample ! volume ! sink
GstElement *LibraryShape(Sink sink) {
    return Chain({Make("filesrc"), Make("queue"), Make("decodebin"), Make("audioconvert"), Make("audioresample"),
                  Make("volume"), MakeSink(sink)});
}

// filesrc ! the format's parser and decoder ! sink, pulled by the parser.
GstElement *FloorShape(const std::string &extension, Sink sink) {
    // Names are matched in lower case only; an extension not listed gives null, which makes Start
    // return -1.
    if (extension == "wav") return Chain({Make("filesrc"), Make("wavparse"), MakeSink(sink)});
    if (extension == "ogg" || extension == "opus")
        return Chain({Make("filesrc"), Make("oggdemux"), Make(extension == "ogg" ? "vorbisdec" : "opusdec"),
                      MakeSink(sink)});
    if (extension == "flac") return Chain({Make("filesrc"), Make("flacparse"), Make("flacdec"), MakeSink(sink)});
    if (extension == "mp3") return Chain({Make("filesrc"), Make("mpegaudioparse"), Make("mpg123audiodec"), MakeSink(sink)});
    return nullptr;
}

// The file can be changed only while filesrc is not running, so a pipeline must be in NULL or
// READY here. Every shape has one filesrc, so the first source is the right one.
void SetLocation(GstElement *pipeline, const std::string &path) {
    GstIterator *sources = gst_bin_iterate_sources(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(sources, &item) == GST_ITERATOR_OK) {
        g_object_set(g_value_get_object(&item), "location", path.c_str(), nullptr);
        g_value_unset(&item);
    }
    gst_iterator_free(sources);
}

// Returns a borrowed pointer, valid only while the pipeline lives, or null when the bin has no
// sink.
GstElement *SinkOf(GstElement *pipeline) {
    GstIterator *sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    GstElement *sink = nullptr;
    if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        sink = GST_ELEMENT(g_value_get_object(&item));
        g_value_unset(&item);  // the pipeline holds it
    }
    gst_iterator_free(sinks);
    return sink;
}

// What a user polls: the state, then the position through the pipeline.
bool RunningPastZero(GstElement *pipeline) {
    GstState state = GST_STATE_NULL;
    gst_element_get_state(pipeline, &state, nullptr, kStateTimeout);
    if (state != GST_STATE_PLAYING) return false;
    gint64 position = 0;
    return gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position > 0;
}

// "a/b.ogg" gives "ogg". With no dot, npos + 1 wraps to 0 and the whole path comes back.
std::string Extension(const std::string &path) { return path.substr(path.find_last_of('.') + 1); }

// Slots of pipelines, set PLAYING and polled until they play.
class Pipelines : public Contestant {
public:
    bool Init() override { return gst_init_check(nullptr, nullptr, nullptr); }

    int Start(const std::string &path) override {
        int slot = 0;
        while (slot < 8 && playing_[slot]) ++slot;
        if (slot == 8) return -1;
        GstElement *pipeline = Obtain(slot, path);
        if (!pipeline) return -1;
        // Stored before the wait, so that Stop can release the pipeline if it never gets going.
        playing_[slot] = pipeline;
        SetLocation(pipeline, path);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        for (int n = 0; n < kStartupTests; ++n)
            if (Started(pipeline)) return slot;
        Stop(slot);
        return -1;
    }

    bool Playing(int slot) override { return playing_[slot] && Seen(playing_[slot]); }

    bool AnyPlaying() override {
        for (GstElement *p : playing_)
            if (p && Seen(p)) return true;
        return false;
    }

    // An empty slot is left alone, so Dispose can call this for every slot.
    void Stop(int slot) override {
        if (GstElement *p = playing_[slot]) Release(slot, p);
        playing_[slot] = nullptr;
    }

    void Dispose() override {
        for (int slot = 0; slot < 8; ++slot) Stop(slot);
    }

protected:
    // What Obtain returns must be in a state where its file can still be set; null makes Start
    // fail with no slot taken.
    virtual GstElement *Obtain(int slot, const std::string &path) = 0;
    virtual void Release(int slot, GstElement *pipeline) = 0;
    virtual bool Seen(GstElement *pipeline) { return RunningPastZero(pipeline); }
    // The start-up wait: as the poll, after waiting for a pending state change.
    virtual bool Started(GstElement *pipeline) { return RunningPastZero(pipeline); }
    // GStreamer wants an element in NULL before its last reference goes, so the state change comes
    // first.
    static void Free(GstElement *pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // Non-null marks a slot as taken. In Kept the pointer is borrowed from kept_.
    std::array<GstElement *, 8> playing_{};
};

class BareRebuilt final : public Pipelines {
public:
    explicit BareRebuilt(Sink sink) : sink_(sink) {}
    std::string Name() const override { return "bare rebuilt"; }

private:
    GstElement *Obtain(int, const std::string &) override { return LibraryShape(sink_); }
    void Release(int, GstElement *pipeline) override { Free(pipeline); }
    Sink sink_;
};

// Kept per slot and per shape: stopped to READY, loaded again at the next start.
class Kept : public Pipelines {
public:
    explicit Kept(Sink sink) : sink_(sink) {}
    // kept_ owns the pipelines: Dispose only brings them to READY, and they are freed here.
    ~Kept() override {
        for (auto &[key, slots] : kept_)
            for (GstElement *p : slots)
                if (p) Free(p);
    }

protected:
    virtual std::string Shape(const std::string &path) const = 0;
    virtual GstElement *Build(const std::string &shape) const = 0;
    Sink sink_;

private:
    GstElement *Obtain(int slot, const std::string &path) override {
        // operator[] adds an array of nulls for a new shape. p refers into the map, so a pipeline
        // built is kept, and a failed build leaves null to be tried again.
        GstElement *&p = kept_[Shape(path)][slot];
        if (!p) p = Build(Shape(path));
        return p;
    }
    // READY closes the file but keeps the elements and the "pad-added" handlers, so pads made
    // again at the next start are linked again.
    void Release(int, GstElement *pipeline) override { gst_element_set_state(pipeline, GST_STATE_READY); }
    std::map<std::string, std::array<GstElement *, 8>> kept_;
};

class BareReused final : public Kept {
public:
    using Kept::Kept;
    std::string Name() const override { return "bare reused"; }

private:
    std::string Shape(const std::string &) const override { return "library"; }
    GstElement *Build(const std::string &) const override { return LibraryShape(sink_); }
};

class Floor final : public Kept {
public:
    using Kept::Kept;
    std::string Name() const override { return "floor"; }

private:
    // A slot can hold a pipeline per extension, for example one for wav and one for ogg, as their
    // elements differ.
    std::string Shape(const std::string &path) const override { return Extension(path); }
    GstElement *Build(const std::string &shape) const override {
        GstElement *pipeline = FloorShape(shape, sink_);
        // Found once at build, so that Seen need not search the bin at each poll.
        if (pipeline) g_object_set_data(G_OBJECT(pipeline), "sink", SinkOf(pipeline));
        return pipeline;
    }
    // The real sink's own position query.
    bool Seen(GstElement *pipeline) override {
        // No state test here; Started adds it for the start-up wait.
        auto *sink = static_cast<GstElement *>(g_object_get_data(G_OBJECT(pipeline), "sink"));
        gint64 position = 0;
        return gst_element_query_position(sink, GST_FORMAT_TIME, &position) && position > 0;
    }
    bool Started(GstElement *pipeline) override {
        GstState state = GST_STATE_NULL;
        gst_element_get_state(pipeline, &state, nullptr, kStateTimeout);
        return state == GST_STATE_PLAYING && Seen(pipeline);
    }
};

}  // namespace

std::unique_ptr<Contestant> MakeBareRebuilt(Sink sink) { return std::make_unique<BareRebuilt>(sink); }
std::unique_ptr<Contestant> MakeBareReused(Sink sink) { return std::make_unique<BareReused>(sink); }
std::unique_ptr<Contestant> MakeFloor(Sink sink) { return std::make_unique<Floor>(sink); }

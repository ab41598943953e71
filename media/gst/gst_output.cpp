#include "gst_output.h"

#include <utility>

namespace media::gst {

namespace {

class ElementOutput final : public Output {
public:
    using Make = GstElement *(*)();
    explicit ElementOutput(Make make) : make_(make) {}
    GstElement *MakeSink() override { return make_(); }
    bool KeepsSinks() const override { return true; }

private:
    Make make_;
};

GstElement *MakeSystemSink() { return gst_element_factory_make("autoaudiosink", nullptr); }

GstElement *MakeSilentSink() {
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

std::mutex g_outputLock;
std::shared_ptr<Output> g_output;

}  // namespace

std::shared_ptr<Output> SystemOutput() { return std::make_shared<ElementOutput>(MakeSystemSink); }
std::shared_ptr<Output> SilentOutput() { return std::make_shared<ElementOutput>(MakeSilentSink); }

void SetOutput(std::shared_ptr<Output> output) {
    std::lock_guard lock(g_outputLock);
    g_output = std::move(output);
}

std::shared_ptr<Output> CurrentOutput() {
    std::lock_guard lock(g_outputLock);
    if (!g_output) g_output = SystemOutput();
    return g_output;
}

}  // namespace media::gst

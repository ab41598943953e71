#include "gst_convert.h"

#include <gst/audio/streamvolume.h>

#include <memory>

namespace media::gst {

bool PathToUtf8(LPCWSTR path, std::string &utf8) {
    static_assert(sizeof(wchar_t) == sizeof(gunichar), "wide characters are UTF-32 here");
    if (!path || !*path) return false;
    glong written = 0;
    std::unique_ptr<gchar, decltype(&g_free)> text(
        g_ucs4_to_utf8(reinterpret_cast<const gunichar *>(path), -1, nullptr, &written, nullptr), g_free);
    // g_ucs4_to_utf8 lets surrogates and values past U+10FFFF through; validation does not.
    if (!text || !g_utf8_validate(text.get(), written, nullptr)) return false;
    utf8.assign(text.get(), static_cast<size_t>(written));
    return true;
}

double GainOf(LONG level) {
    constexpr LONG kSilent = -10000;
    if (level <= kSilent) return 0.0;
    return gst_stream_volume_convert_volume(GST_STREAM_VOLUME_FORMAT_DB, GST_STREAM_VOLUME_FORMAT_LINEAR,
                                            level / 100.0);
}

}  // namespace media::gst

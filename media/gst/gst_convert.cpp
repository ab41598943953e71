/*
 * Turns the player's wide paths into byte strings and its decibel levels into linear gains.
 */
#include "gst_convert.h"

#include <gst/audio/streamvolume.h>

#include <utility>

namespace media::gst {

bool PathToUtf8(LPCWSTR path, std::string &utf8) {
    static_assert(sizeof(wchar_t) == sizeof(gunichar), "wide characters are UTF-32 here");
    constexpr gunichar kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;
    if (!path || !*path) return false;
    std::string bytes;
    for (const wchar_t *p = path; *p; ++p) {
        const auto c = static_cast<gunichar>(*p);
        // Tested before the validity check, which rejects surrogates: U+DCE9 becomes the single
        // byte 0xE9.
        if (c >= kFirstEscape && c <= kLastEscape) {
            bytes.push_back(static_cast<char>(c - 0xDC00));
        } else if (g_unichar_validate(c)) {  // no other surrogate, nothing past U+10FFFF
            char encoded[6];
            // The encoder writes no terminating zero, so the returned length decides what is
            // appended.
            bytes.append(encoded, static_cast<size_t>(g_unichar_to_utf8(c, encoded)));
        } else {
            return false;
        }
    }
    // The caller's string is replaced only on success; a rejected path leaves it as it was.
    utf8 = std::move(bytes);
    return true;
}

double GainOf(LONG level) {
    // The formula would give 0.00001 at -10000, not true silence, hence the separate case. Above
    // it, -600 is -6 dB, a gain of about 0.5.
    if (level <= kSilentVolume) return 0.0;
    return gst_stream_volume_convert_volume(GST_STREAM_VOLUME_FORMAT_DB, GST_STREAM_VOLUME_FORMAT_LINEAR,
                                            level / 100.0);
}

}  // namespace media::gst

// Conversions between this layer's units and GStreamer's.
#pragma once

#include <gst/gst.h>

#include <string>

#include "graph_services.h"

namespace media::gst {

// A wide path as the file system's bytes: each code point as UTF-8, except
// U+DC80 to U+DCFF, which stand for the raw bytes 0x80 to 0xFF of a name that
// is not UTF-8 (as Python's os.fsencode has it). False when the path is empty
// or holds another surrogate or a value past U+10FFFF. The bytes need not be
// valid UTF-8.
bool PathToUtf8(LPCWSTR path, std::string &utf8);

// Attenuation in hundredths of a dB (0 to kSilentVolume) as a linear gain; kSilentVolume is 0.
double GainOf(LONG level);

// Nanoseconds as 100 ns units.
constexpr LONGLONG ToReferenceTime(gint64 ns) { return ns / 100; }

}  // namespace media::gst

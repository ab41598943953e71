// Conversions between this layer's units and GStreamer's.
#pragma once

#include <gst/gst.h>

#include <string>

#include "graph_services.h"

namespace media::gst {

// A wide path as UTF-8; false when it is empty or not valid Unicode.
bool PathToUtf8(LPCWSTR path, std::string &utf8);

// Attenuation in hundredths of a dB (0 to -10000) as a linear gain; -10000 is 0.
double GainOf(LONG level);

// Nanoseconds as 100 ns units.
constexpr LONGLONG ToReferenceTime(gint64 ns) { return ns / 100; }

}  // namespace media::gst

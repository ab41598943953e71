// A local file opened once by the library: the descriptor is checked to be
// a regular file, and the pipeline reads that very file through the name
// /proc/self/fd/N, so nothing can be swapped in between the check and the
// open (a FIFO would block the framework's open for ever).
#pragma once

#include <string>

#include "graph_services.h"

namespace media::gst {

class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile() { Close(); }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    // Opens `path` read-only and without blocking; VFW_E_NOT_FOUND for
    // anything but a regular file.
    HRESULT Open(const std::string &path);
    void Close();
    // What the pipeline's source opens; empty when closed.
    const std::string &location() const { return location_; }

private:
    int fd_ = -1;
    std::string location_;
};

// Whether `count` more descriptors can be opened now.
bool DescriptorsToSpare(int count);

}  // namespace media::gst

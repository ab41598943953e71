// A local file opened once by the library: the descriptor is checked to be
// a regular file, and the pipeline reads that very file through the name
// /proc/self/fd/N, so nothing can be swapped in between the check and the
// open (a FIFO would block the framework's open for ever).
#pragma once

#include <sys/stat.h>

#include <string>

#include "graph_services.h"

namespace media::gst {

// What one fstat tells of a file's contents: a file changed on disk (written,
// truncated, replaced) shows as another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity Of(const struct stat &info);
    // The file open at `fd` is no longer this one (or cannot be told): one fstat.
    bool LeftBy(int fd) const;
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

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
    int fd() const { return fd_; }
    // As it was when opened.
    const FileIdentity &identity() const { return identity_; }
    // The file is no longer what it was when opened (or cannot be told).
    bool Changed() const;

private:
    int fd_ = -1;
    std::string location_;
    FileIdentity identity_;
};

// Whether `count` more descriptors can be opened now.
bool DescriptorsToSpare(int count);

}  // namespace media::gst

/*
 * Opens and checks a media file through one descriptor, and probes how many more descriptors the
 * process could open.
 */
#include "gst_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace media::gst {

HRESULT OpenedFile::Open(const std::string &path) {
    Close();
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once and the type check can
    // then refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return VFW_E_NOT_FOUND;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return VFW_E_NOT_FOUND;
    }
    fd_ = fd;
    // Names the descriptor, not the path, so it leads to this file only until Close.
    location_ = "/proc/self/fd/" + std::to_string(fd);
    return S_OK;
}

void OpenedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    location_.clear();
}

bool DescriptorsToSpare(int count) {
    std::vector<int> opened;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        opened.push_back(fd);
    }
    // Released only after the loop: holding them together is what shows that `count` fit at the
    // same time.
    for (int fd : opened) ::close(fd);
    return static_cast<int>(opened.size()) == count;
}

}  // namespace media::gst

/*
 * Opens a regular file once, keeps its fstat identity and later compares a fresh fstat of the same
 * descriptor with it; a separate probe tests for free descriptors.
 */
#include "gst_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace media::gst {

FileIdentity FileIdentity::Of(const struct stat &info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool FileIdentity::operator==(const FileIdentity &o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

bool FileIdentity::LeftBy(int fd) const {
    struct stat info {};
    return fd < 0 || ::fstat(fd, &info) != 0 || Of(info) != *this;
}

bool OpenedFile::Changed() const { return identity_.LeftBy(fd_); }

HRESULT OpenedFile::Open(const std::string &path) {
    Close();
    // O_NONBLOCK lets the open of a FIFO without a writer return, so the S_ISREG test below can
    // refuse it instead of hanging here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return VFW_E_NOT_FOUND;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return VFW_E_NOT_FOUND;
    }
    fd_ = fd;
    identity_ = FileIdentity::Of(info);
    // This name holds only while fd_ stays open, so Close clears both.
    location_ = "/proc/self/fd/" + std::to_string(fd);
    return S_OK;
}

void OpenedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    location_.clear();
}

bool DescriptorsToSpare(int count) {
    // All are held open together: opening and closing one at a time would prove room for one only.
    std::vector<int> opened;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        opened.push_back(fd);
    }
    for (int fd : opened) ::close(fd);
    return static_cast<int>(opened.size()) == count;
}

}  // namespace media::gst

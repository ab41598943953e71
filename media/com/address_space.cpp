#include "address_space.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace media {

namespace {

// The process's mapped size (/proc/self/statm's first field, in pages), or
// -1 when it cannot be read. No allocation: room may be short.
long long MappedBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    char *end = nullptr;
    const long long pages = std::strtoll(text, &end, 10);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (end == text || pages < 0 || pageSize <= 0) return -1;
    return pages * pageSize;
}

}  // namespace

bool AddressSpaceToSpare(size_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const long long mapped = MappedBytes();
    if (mapped < 0) return false;
    const auto cap = static_cast<unsigned long long>(limit.rlim_cur);
    const auto used = static_cast<unsigned long long>(mapped);
    return used <= cap && cap - used >= bytes;
}

}  // namespace media

/*
 * One thread does all the socket work: it polls the listener and its clients, drains what arrives,
 * closes connections that have ended and accepts new ones. Only that thread changes the client
 * list while it runs, so it reads the list without the lock and takes the lock just to change it,
 * which lets open() count from other threads.
 */
#include "silent_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace soundserver {

SilentListener::SilentListener(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // bind fails on a path that already exists, so a socket file left by an earlier run has to go
    // first.
    std::filesystem::remove(path_, ignored);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, since strcpy also writes the terminating zero; listener_ then
    // stays -1 and no thread starts.
    if (path_.native().size() >= sizeof(address.sun_path)) return;
    std::strcpy(address.sun_path, path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    if (bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) < 0 || listen(listener_, 64) < 0) {
        close(listener_);
        listener_ = -1;
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

SilentListener::~SilentListener() {
    quit_.store(true);
    // Joined before the descriptors are closed, as the thread may still be polling them.
    if (thread_.joinable()) thread_.join();
    for (int fd : clients_) close(fd);
    if (listener_ >= 0) close(listener_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

int SilentListener::open() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(clients_.size());
}

void SilentListener::Serve() {
    std::vector<pollfd> watched;
    char drop[4096];
    while (!quit_.load()) {
        // Entry 0 is the listener and clients follow, hence the loop below starting at 1.
        watched.assign(1, pollfd{listener_, POLLIN, 0});
        for (int fd : clients_) watched.push_back({fd, POLLIN, 0});
        // The 20 ms timeout bounds how long an idle thread takes to notice quit_.
        if (poll(watched.data(), watched.size(), 20) <= 0) continue;
        std::vector<int> gone;
        for (size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents) continue;
            // Read and dropped; nothing read means the client closed it.
            if (recv(watched[i].fd, drop, sizeof(drop), MSG_DONTWAIT) == 0 || (watched[i].revents & (POLLHUP | POLLERR)))
                gone.push_back(watched[i].fd);
        }
        std::lock_guard lock(lock_);
        for (int fd : gone) {
            close(fd);
            clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
        }
        if (watched[0].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                clients_.push_back(client);
                accepted_.fetch_add(1);
            }
        }
    }
}

}  // namespace soundserver

#pragma once
// Owners of the operating system handles the player opens.
#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

// A file descriptor closed on every exit path.
class owned_fd {
public:
    explicit owned_fd(int fd = -1) noexcept : fd_(fd) {}
    owned_fd(owned_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    owned_fd& operator=(owned_fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() { reset(); }

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    // Hands the descriptor over (to a close whose result matters).
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct dir_closer {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
// An open directory stream, closed on every exit path.
using owned_dir = std::unique_ptr<DIR, dir_closer>;

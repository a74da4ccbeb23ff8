#include "core/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/owned_fd.hpp"

namespace {

// Attempts at a fresh name before giving up: another process would have to
// hold every earlier one.
constexpr int name_attempts = 16;

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// A name beside `path` that nothing holds, created exclusively: O_EXCL
// refuses an existing name, a symbolic link included.
owned_fd create_fresh(const std::string& path, mode_t mode, std::string& name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        name = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        owned_fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST)
            return fd;
    }
    return owned_fd{};
}

}  // namespace

bool read_stored_file(const char* path, size_t limit, std::string& out)
{
    out.clear();
    // Non-blocking, so that opening a FIFO returns at once and is then
    // refused; no link is followed, so a name planted by another user
    // cannot make the player read a file of its choosing.
    owned_fd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd.get(), out.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

std::string stored_file_result::reason() const
{
    return std::strerror(error);
}

stored_file_result replace_stored_file(const char* path, std::string_view bytes, mode_t mode)
{
    std::string temporary;
    owned_fd fd = create_fresh(path, mode, temporary);
    if (!fd)
        return {errno, false};
    // Written and on the disk before the rename, so that the name never
    // points at a short file: a full disk or a crash leaves the old one.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0 ||
        ::rename(temporary.c_str(), path) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return {err, true};
    }
    // The rename itself reaches the disk with the directory; the file is
    // saved either way, so a directory that cannot be synced is no failure.
    if (owned_fd dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {0, true};
}

// A file as the medium of a DSD reader.
#include "sacd/sacd_media_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

bool sacd_media_file_t::open(const char* path) {
    // A path that does not fit the field is refused rather than cut, so that
    // a truncated name can never open a different file.
    const size_t length = path ? std::strlen(path) : sizeof path_;
    fd_.reset();
    file_size_ = 0;
    modified_ = 0;
    position_ = 0;
    if (length >= sizeof path_) {
        path_[0] = '\0';
        return false;
    }
    std::memcpy(path_, path, length + 1);
    window_length_ = 0;
    fd_ = owned_fd(::open(path_, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fd_) return false;
    window_.resize(window_size);
    struct stat64 st;
    if (::fstat64(fd_.get(), &st) == 0) {
        file_size_ = st.st_size;
        modified_ = int32_t(st.st_mtime);
    }
    return true;
}

bool sacd_media_file_t::close() {
    fd_.reset();
    window_length_ = 0;
    return true;
}

bool sacd_media_file_t::seek(int64_t offset, int whence) {
    if (!fd_) return true;
    if (whence == SEEK_SET)
        position_ = offset;
    else if (whence == SEEK_CUR)
        position_ += offset;
    else
        position_ = get_size() + offset;
    return true;
}

int64_t sacd_media_file_t::get_size() {
    struct stat64 st;
    if (!fd_ || ::fstat64(fd_.get(), &st) != 0) return 0;
    return st.st_size;
}

media_file_info_t sacd_media_file_t::get_file_info() {
    if (!fd_) return {};
    return {file_size_, modified_};
}

int sacd_media_file_t::read(void* buffer, int count) {
    if (!fd_ || count <= 0 || position_ < 0 || (stop_ && *stop_)) return 0;
    const int got = read_through_window(static_cast<uint8_t*>(buffer), count);
    position_ += got;
    return got;
}

// From the window while it holds the position; a read as large as the
// window goes straight to the caller's buffer, a smaller one refills the
// window from the position on. Short only at the end of the file.
int sacd_media_file_t::read_through_window(uint8_t* out, int count) {
    int done = 0;
    while (done < count) {
        const int64_t at = position_ + done;
        const int64_t held = window_start_ + window_length_ - at;
        if (at >= window_start_ && held > 0) {
            const int n = int(std::min<int64_t>(count - done, held));
            std::memcpy(out + done, window_.data() + (at - window_start_), size_t(n));
            done += n;
            continue;
        }
        const bool direct = count - done >= window_size;
        uint8_t* into = direct ? out + done : window_.data();
        const ssize_t got = ::pread64(fd_.get(), into, size_t(direct ? count - done : window_size), at);
        if (got <= 0) break;
        if (direct) {
            done += int(got);
        } else {
            window_start_ = at;
            window_length_ = int(got);
        }
    }
    return done;
}

int64_t sacd_media_file_t::skip(int64_t count) {
    if (fd_) position_ += count;
    return count;
}

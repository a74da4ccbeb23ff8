#include "sacd/sacd_media_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    fd_ = owned_fd(::open(path_, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fd_) return false;
    struct stat64 st;
    if (::fstat64(fd_.get(), &st) == 0) {
        file_size_ = st.st_size;
        modified_ = int32_t(st.st_mtime);
    }
    return true;
}

bool sacd_media_file_t::close() {
    fd_.reset();
    return true;
}

bool sacd_media_file_t::seek(int64_t offset, int whence) {
    if (!fd_) return true;
    const off64_t at = ::lseek64(fd_.get(), offset, whence);
    if (whence == SEEK_SET)
        position_ = offset;
    else if (whence == SEEK_CUR)
        position_ += offset;
    else if (at >= 0)
        position_ = at;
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
    if (!fd_ || count <= 0 || (stop_ && *stop_)) return 0;
    const ssize_t got = ::read(fd_.get(), buffer, size_t(count));
    if (got <= 0) return 0;
    position_ += got;
    return int(got);
}

int64_t sacd_media_file_t::skip(int64_t count) {
    if (fd_) {
        ::lseek64(fd_.get(), count, SEEK_CUR);
        position_ += count;
    }
    return count;
}

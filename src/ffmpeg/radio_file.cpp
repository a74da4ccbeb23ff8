// The station address a ".rad" file names on its first line.
#include "ffmpeg/radio_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/owned_fd.hpp"

std::string radio_url_from_text(const char* text, size_t size)
{
    size = std::min(size, radio_file_read_limit);
    const char* end = std::find_if(text, text + size, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    return std::string(text, end);
}

bool read_radio_url(const char* path, std::string& url)
{
    const owned_fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    char text[radio_file_read_limit];
    size_t got = 0;
    while (got < sizeof text) {
        const ssize_t n = ::read(fd.get(), text + got, sizeof text - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += size_t(n);
    }
    url = radio_url_from_text(text, got);
    return true;
}

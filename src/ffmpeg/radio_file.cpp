// The station address a ".rad" file names on its first line.
#include "ffmpeg/radio_file.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/owned_fd.hpp"

std::string radio_url_from_text(const char* text, size_t size)
{
    // With no CR, LF or NUL in the first 512 bytes, all 512 of them form the URL.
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
    // read may return fewer bytes than asked, so this loops; it stops at end of file or once the
    // buffer is full.
    while (got < sizeof text) {
        const ssize_t n = ::read(fd.get(), text + got, sizeof text - got);
        // A read cut short by a signal is retried; any other error fails the whole read.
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

status station_address(std::string_view line, std::string& address)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return status::failure(fault::station_names_nothing);
    const std::string_view url = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    const auto starts = [url](std::string_view scheme) {
        return url.size() > scheme.size() && strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
    };
    // Schemes are case-insensitive (RFC 3986, 3.1); FFmpeg knows them in
    // lower case only.
    for (const std::string_view scheme : {"http://", "https://"})
        if (starts(scheme)) {
            address = std::string(scheme) + std::string(url.substr(scheme.size()));
            return {};
        }
    return status::failure(fault::station_not_web);
}

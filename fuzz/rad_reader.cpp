// Radio files come from anywhere: whatever bytes they hold, the URL taken
// from them is their first line, at most 512 bytes, with no line end or NUL,
// whether read from memory or through the file reader; and the station
// address made of it is an http:// or https:// URL without blanks around it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffmpeg/radio_file.hpp"

namespace {

void check(const std::string& url, const uint8_t* data, size_t size)
{
    if (url.size() > radio_file_read_limit || url.size() > size)
        std::abort();
    if (std::memcmp(url.data(), data, url.size()) != 0)
        std::abort();
    for (char c : url)
        if (c == '\r' || c == '\n' || c == '\0')
            std::abort();
    // The URL ends only at a line end, a NUL, the end of the text or the limit.
    const size_t next = url.size();
    if (next < size && next < radio_file_read_limit && data[next] != '\r' && data[next] != '\n' && data[next] != 0)
        std::abort();
}

void check_address(const std::string& line)
{
    std::string a;
    const status s = station_address(line, a);
    if (!s.ok()) {
        if (s.what() != fault::station_names_nothing && s.what() != fault::station_not_web)
            std::abort();
        return;
    }
    const size_t scheme = a.find("://") + 3;
    if (a.compare(0, scheme, "http://") != 0 && a.compare(0, scheme, "https://") != 0)
        std::abort();
    if (a.back() == ' ' || a.back() == '\t' || line.find(a.substr(scheme)) == std::string::npos)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url = radio_url_from_text(reinterpret_cast<const char*>(data), size);
    check(url, data, size);
    check_address(url);

    const int fd = ::memfd_create("station.rad", 0);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        std::string from_file;
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (!read_radio_url(path.c_str(), from_file) || from_file != url)
            std::abort();
    }
    ::close(fd);
    return 0;
}

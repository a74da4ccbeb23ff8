// How much memory a block may take, from what the machine has now.
#include "playback/memory_budget.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/owned_fd.hpp"

// Scans the text line by line and stops at the first line that begins with the key; the number
// after it is read as KiB, so "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152 bytes.
int64_t parse_mem_available(std::string_view meminfo)
{
    constexpr std::string_view key = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        const size_t end = meminfo.find('\n', at);
        const std::string_view line = meminfo.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.substr(0, key.size()) == key) {
            size_t i = key.size();
            while (i < line.size() && line[i] == ' ')
                ++i;
            int64_t kib = 0;
            bool digits = false;
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                kib = kib * 10 + (line[i] - '0');
                digits = true;
            }
            // A key followed by no digits counts as absent, like a text without the key.
            return digits ? kib * 1024 : -1;
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return -1;
}

int64_t mem_available_now()
{
    owned_fd fd(::open("/proc/meminfo", O_RDONLY));
    if (!fd)
        return -1;
    char text[8192];
    // One read of at most 8192 bytes; a MemAvailable line past that point is reported as absent.
    const ssize_t n = ::read(fd.get(), text, sizeof text);
    if (n <= 0)
        return -1;
    return parse_mem_available(std::string_view(text, size_t(n)));
}

bool allocation_fits(int64_t bytes, int64_t available)
{
    if (bytes < 0)
        return false;
    // Negative sizes never fit, while an unknown amount lets the allocation itself decide.
    if (available < 0)
        return true;
    // With 100 MiB available and 64 MiB headroom, up to 36 MiB fits.
    return bytes <= available - memory_headroom;
}

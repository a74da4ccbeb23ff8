// Whole lines appended to a record the tests read.
#include "line_log.hpp"

#include <fcntl.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>

line_log::line_log(const std::string& path)
{
    if (!path.empty())
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

void line_log::append(const char* format, ...)
{
    if (!fd_)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0)
        return;
    // A line that cannot be written shows as a missing record to the test
    // that reads it.
    (void)!::write(fd_.get(), line, std::min(size_t(n), sizeof line - 1));
}

#pragma once
// A text record the tests read: lines appended to a file, each written
// whole with one write so that a reader never sees half a line.
#include <string>

#include "unique_fd.hpp"

class line_log {
public:
    // An empty path records nothing.
    explicit line_log(const std::string& path);
    // printf-style; the line end is the caller's. Formats into a fixed
    // buffer: no allocation while the stream runs.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    unique_fd fd_;
};

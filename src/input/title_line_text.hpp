#pragma once
#include <algorithm>
#include <cstring>
#include <string>

#include "core/input_backend.hpp"

// Writes a composed title into the shared title_line, cut to fit.
inline void set_title_line(const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof title_line - 1);
    std::memcpy(title_line, text.data(), n);
    title_line[n] = '\0';
}

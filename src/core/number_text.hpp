#pragma once
// Numbers typed by the listener or read from text files.
#include <cstdint>
#include <optional>
#include <string_view>

// strtol rules (optional sign, leading digits, 0 when there are none), held
// within +-2^40 so that later arithmetic on the result cannot overflow.
int64_t leading_number(const char* text);

// A number written out whole: an optional sign, one or more decimal digits
// and nothing else (no blanks, no trailing text). Held within +-2^40 like
// leading_number; nothing when the text has any other form.
std::optional<int64_t> whole_number(std::string_view text);

// v held to the int32_t range.
int32_t saturate_int32(int64_t v);

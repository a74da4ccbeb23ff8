#pragma once
// Numbers typed by the listener or read from text files.
#include <cstdint>

// strtol rules (optional sign, leading digits, 0 when there are none), held
// within +-2^40 so that later arithmetic on the result cannot overflow.
int64_t leading_number(const char* text);

// v held to the int32_t range.
int32_t saturate_int32(int64_t v);

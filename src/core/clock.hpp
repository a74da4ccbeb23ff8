#pragma once
// Milliseconds for measuring intervals, and a sleep.
#include <cstdint>

// Wall-clock milliseconds, wrapping at 2^32: only differences are meaningful.
uint32_t now_ms();

// Sleeps the given milliseconds; returns nanosleep's result.
int sleep_ms(int ms);

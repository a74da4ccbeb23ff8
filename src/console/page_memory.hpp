#pragma once
// The browser's paging memory: for the directory being browsed and each one
// the user came down through, the first entry shown. The settings record
// holds twenty levels (dir_depth and page_top, saved in config.dat); the
// levels below those are kept here for the run, so that paging memory works
// at any depth while config.dat keeps the layout older builds read.
#include <cstdint>

#include "core/settings.hpp"

// The first entry shown of the directory being browsed.
uint32_t& current_page_top();

// One level down: the directory entered starts at its first page.
void enter_page_level();
// One level up: the directory left is forgotten and the one above shows the
// page it had. At the top level nothing changes.
void leave_page_level();

// Forgets the levels kept beyond the settings record (a new start).
void forget_deep_page_levels();

// The record as config.dat is to hold it. Deeper than its twenty levels, it
// holds the deepest twenty, the directory being browsed last, so that the
// next start shows the page seen last and the nineteen levels above it.
settings_t settings_as_stored(const settings_t& s);

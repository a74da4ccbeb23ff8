#pragma once
// The DSD input backend: DSF, DSDIFF (plain and DST) and SACD disc images,
// through the one adapter instance.
#include "core/input_backend.hpp"

extern const backend_entry_t dsd_backend;

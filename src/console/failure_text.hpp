#pragma once
// The listener's text for every failure the layers below report: the one
// place where a status becomes words.
#include <string>

#include "core/device_geometry.hpp"
#include "core/status.hpp"

// The reason a file is passed over or a seek refused ("no decoder for
// mp3"), or the line that says the device failed ("unable to open pcm
// device: No such device").
std::string failure_text(const status& s);

// Why a period and buffer are refused ("a buffer under 10 ms runs dry").
std::string geometry_flaw_text(geometry_flaw flaw);

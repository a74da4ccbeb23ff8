#pragma once
// The listener's text for every failure the layers below report: the one
// place where a status becomes words.
#include <string>

#include "core/status.hpp"

// The reason a file is passed over or a seek refused ("no decoder for
// mp3"), or the line that says the device failed ("unable to open pcm
// device: No such device").
std::string failure_text(const status& s);

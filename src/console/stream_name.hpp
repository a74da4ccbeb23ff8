#pragma once
// The playing stream's name as the listener knows it, shared by the file
// information and the status report.
#include <string>

// A DSD source: its rate's usual name and how it goes to the device
// ("DSD64 as DoP", "DSD128 as PCM at 176.4 kHz"); empty for a PCM source.
// Reads only whole published words, so any thread may ask.
std::string dsd_stream_name();

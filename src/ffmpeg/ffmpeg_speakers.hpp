#pragma once
// The speakers of an FFmpeg channel layout, in the decoder's channel order.
#include "core/channel_layout.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

// A native-order layout (a channel mask, channels in mask order) or a custom
// one (a channel named per position); empty for an unspecified or ambisonic
// order. FFmpeg's first eighteen channel numbers are the WAVE mask's.
channel_layout speakers_of(const AVChannelLayout& layout);

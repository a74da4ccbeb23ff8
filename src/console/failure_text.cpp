// The listener's words for every failure below the console.
#include "console/failure_text.hpp"

#include <alsa/asoundlib.h>

namespace {

// The library's own words, when it said any, after the main text.
std::string with_words(std::string text, const std::string& words)
{
    // Empty words leave the text alone; otherwise they follow in parentheses, e.g. "the seek
    // failed" with words "x" gives "the seek failed (x)".
    return words.empty() ? text : text + " (" + words + ")";
}

// ALSA's text for the code: the system's for an errno, its own for the rest.
std::string alsa_text(int code)
{
    // The pointer snd_strerror returns is copied into a std::string here, so callers can
    // concatenate it.
    return snd_strerror(code);
}

}  // namespace

// Each fault maps to fixed words, to the status's detail, or to both, with ALSA's text for
// s.code() where the device is involved.
std::string failure_text(const status& s)
{
    // Only the cases that use the detail read it; the others ignore it even when it is set.
    const std::string& d = s.detail();
    switch (s.what()) {
    case fault::none: return {};
    case fault::unreadable: return "not a file the player can read";
    case fault::station_file_unreadable: return "the station file cannot be read";
    case fault::station_names_nothing: return "the station file names no address";
    case fault::station_not_web: return "the station file names no http:// or https:// address";
    case fault::station_address_too_long: return "the station's address is too long";
    case fault::station_too_slow: return "the station did not open in time";
    case fault::out_of_memory: return "out of memory";
    case fault::no_memory_for_file: return "not enough memory for it";
    // The detail is returned as it stands, so an empty detail yields an empty line.
    case fault::library_refused: return d;
    case fault::no_audio_stream: return "no audio stream";
    case fault::no_decoder: return "no decoder for " + d;
    case fault::nothing_decoded: return "no audio could be decoded";
    case fault::unplayable_samples: return "samples of format " + d + " cannot be played";
    case fault::no_rate_or_channels: return "the decoder states no sample rate or channels";
    case fault::undeliverable_samples: return "the decoded samples cannot be delivered";
    case fault::module_unavailable: return "FFmpeg support cannot be loaded (" + d + ")";
    case fault::unsendable_stream: return "a stream the player cannot send to a device";
    case fault::device_refuses_stream: return "the sound device does not take " + d + " (" + alsa_text(s.code()) + ")";
    case fault::device_refuses_dsd: return "The sound device does not take " + d;
    case fault::stopped: return "stopped";
    case fault::device_unopenable: return with_words("unable to open pcm device: " + alsa_text(s.code()), d);
    case fault::device_setup_refused: return with_words("unable to set hw parameters: " + alsa_text(s.code()), d);
    case fault::unsound_geometry:
        // Here the code carries a geometry_flaw rather than an ALSA error, e.g. "unable to play
        // with <d>: a buffer under 10 ms runs dry".
        return "unable to play with " + d + ": " + geometry_flaw_text(geometry_flaw(s.code()));
    case fault::device_lost: return with_words("Sound device lost: " + alsa_text(s.code()), d);
    case fault::seek_impossible: return with_words("the source cannot seek there", d);
    case fault::seek_failed: return with_words("the seek failed", d);
    }
    // Only reached for a value outside the listed faults; the result is then the same empty text
    // as fault::none.
    return {};
}

std::string geometry_flaw_text(geometry_flaw flaw)
{
    switch (flaw) {
    case geometry_flaw::none: return {};
    case geometry_flaw::buffer_under_10_ms: return "a buffer under 10 ms runs dry";
    case geometry_flaw::buffer_under_two_periods: return "a buffer under two periods runs dry";
    }
    // A value outside the listed flaws gives empty text, as none does.
    return {};
}

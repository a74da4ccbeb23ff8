#pragma once
// How the layers below the console say that something failed: what failed,
// as one word from which the console makes the listener's text in one place
// (console/failure_text.cpp); an errno-style code where the system or a
// library gave one (negative, as ALSA and FFmpeg return them); and what only
// the failing part can name (a codec, a sample format, a library's own words
// about the failure).
#include <cstdint>
#include <string>
#include <utility>

enum class fault : uint8_t {
    none,
    // A file or stream that cannot be played: it is passed over.
    unreadable,               // the source cannot read it (no detail: it cannot say why)
    station_file_unreadable,  // a ".rad" file without a readable first line
    station_names_nothing,    // its first line is empty or blank
    station_not_web,          // it names something other than an http:// or https:// address
    station_address_too_long,
    station_too_slow,         // the station's open ran past its deadline
    out_of_memory,            // an allocation failed while opening
    no_memory_for_file,       // the stream does not fit the memory available
    library_refused,          // a library could not open or probe it: its words in the detail
    no_audio_stream,
    no_decoder,               // detail: the codec
    nothing_decoded,
    unplayable_samples,       // detail: the decoder's sample format
    no_rate_or_channels,
    undeliverable_samples,
    module_unavailable,       // detail: the loader's words, or the module's path
    unsendable_stream,        // no device format carries the stream as it is delivered
    device_refuses_stream,    // detail: what was asked of the device; code: its refusal
    device_refuses_dsd,       // the same for DSD as DoP or native DSD, which then goes as PCM
    stopped,                  // a stop request ended the open
    // The device: nothing plays while it fails.
    device_unopenable,
    device_setup_refused,
    unsound_geometry,         // the device installed a buffer that runs dry; detail: the geometry; code: the flaw
    device_lost,
    // A seek: the file plays on.
    seek_impossible,          // the source has no means to seek there: it is where it was
    seek_failed,              // it has, and they failed: it may have moved
};

class status {
public:
    status() = default;
    static status failure(fault what, int code = 0, std::string detail = {})
    {
        status s;
        s.what_ = what;
        s.code_ = code;
        s.detail_ = std::move(detail);
        return s;
    }

    bool ok() const { return what_ == fault::none; }
    fault what() const { return what_; }
    int code() const { return code_; }
    const std::string& detail() const { return detail_; }

private:
    fault what_ = fault::none;
    int code_ = 0;
    std::string detail_;
};

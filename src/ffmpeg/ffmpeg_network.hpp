#pragma once
// What an FFmpeg input may wait for and whom it trusts: a stop request or a
// deadline ends any blocked open or read at once, a station that stops
// answering ends after a timeout, and HTTPS peers are verified against a
// certificate store. FFmpeg prints nothing; the errors it logs while a
// failure capture is active on the thread become the failure's reason.
#include <cstdint>
#include <string>

#include "core/message_capture.hpp"
#include "core/relaxed.hpp"
#include "core/status.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

// What may end a blocked open or read at once. It must outlive the context
// it is installed in.
struct network_guard {
    const relaxed<uint8_t>* stop = nullptr;  // the playback thread's stop request
    int64_t deadline_us = 0;                 // on av_gettime_relative()'s clock; 0 none
};

// How long a connection may take, and a read may wait for data, before the
// station counts as gone: TESSALY_NETWORK_TIMEOUT_MS milliseconds when that
// is set to a positive number (the tests lower it), else 10 s.
int64_t network_timeout_us();

// How long a station's whole open (connection, headers, stream probe, first
// frame, title) may take: twice the timeout. A server that trickles a byte
// a second, or sends one endless header line, never lets a single wait run
// out.
int64_t station_open_limit_us();

// The certificates an HTTPS station must chain to: the file named by
// TESSALY_CA_FILE when set (the tests' own authority), else the system's
// bundle.
std::string trusted_certificates();

// A context allocated for a guarded open: the guard as its interrupt
// callback, and for a network input every connection it makes (the stream,
// an HLS playlist and its segments, a redirect) opened with the timeouts and
// certificate verification. Null when it cannot be allocated.
AVFormatContext* alloc_guarded_context(const network_guard& guard, bool network);

// The options a network input is opened with: those that every connection
// takes, and the protocols it may use.
void add_network_options(AVDictionary** options, const char* protocol_whitelist);

// Routes FFmpeg's log into nothing but the failure captures: called once.
void silence_ffmpeg_log();

// While alive, the errors FFmpeg logs on this thread are kept.
class ffmpeg_error_capture {
public:
    ffmpeg_error_capture();

    // Why an open that returned `error` failed: the errors logged, in
    // order and each once, else FFmpeg's text for the code.
    std::string reason(int error) const;
    // The same as a failure of the library, with the code.
    status failure(int error) const { return status::failure(fault::library_refused, error, reason(error)); }

private:
    message_capture messages_;
};

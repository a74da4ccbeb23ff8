#pragma once
// Owners of FFmpeg's C handles, released on every exit path.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

#include "core/status.hpp"
#include "ffmpeg/ffmpeg_network.hpp"

struct format_ctx_closer {
    void operator()(AVFormatContext* p) const noexcept { avformat_close_input(&p); }
};
struct codec_ctx_freer {
    void operator()(AVCodecContext* p) const noexcept { avcodec_free_context(&p); }
};
struct frame_freer {
    void operator()(AVFrame* p) const noexcept { av_frame_free(&p); }
};
struct packet_freer {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};

using format_ctx_ptr = std::unique_ptr<AVFormatContext, format_ctx_closer>;
using codec_ctx_ptr = std::unique_ptr<AVCodecContext, codec_ctx_freer>;
using frame_ptr = std::unique_ptr<AVFrame, frame_freer>;
using packet_ptr = std::unique_ptr<AVPacket, packet_freer>;

// Opens a path or URL with stream information read, under `guard` (which
// must outlive the context); null on any failure, with its reason in
// `failure` when asked (FFmpeg's words, else its text for the code). A radio URL comes from a file the user did not
// write, so it may reach only the network protocols a stream needs, never
// local files or anything else, and goes out with the network's timeouts
// and certificate checks.
format_ctx_ptr open_media(const char* url, bool radio, const network_guard& guard, status* failure = nullptr);

// The protocols a radio URL may use: HTTP(S) over TCP/TLS, and HLS playlists
// with their (possibly AES-encrypted) segments.
inline constexpr const char* radio_protocol_whitelist = "http,https,tcp,tls,crypto,hls";

#include "input/ffmpeg_owners.hpp"

format_ctx_ptr open_media(const char* url, bool radio)
{
    AVDictionary* options = nullptr;
    if (radio)
        av_dict_set(&options, "protocol_whitelist", radio_protocol_whitelist, 0);
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself; the options
    // it did not consume come back in `options` either way.
    const int opened = avformat_open_input(&raw, url, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    format_ctx_ptr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return nullptr;
    return ctx;
}

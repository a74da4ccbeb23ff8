// The WavPack input: integer and float PCM, and WavPack DSD delivered as DoP
// words, native DSD bytes or PCM. In PCM the DSD bytes go through the same
// conversion as DSF and DSDIFF (dsdpcm_engine_t, at the chosen rate and
// gain), so a listener hears no change of level or rate between DSD
// containers. Reads go through one static buffer in chunks, so reading
// allocates nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsd/dsdpcm_engine.hpp"
#include "input/wavpack_input.hpp"
#include "input/wavpack_owner.hpp"
#include "input/wavpack_samples.hpp"

namespace {

constexpr int chunk_frames = 25'088;
// The longest embedded cue sheet read, its terminator included.
constexpr int embedded_cue_capacity = 32768;
constexpr int max_channels = 8;
// Native DSD unpacks four bytes per delivered frame: the largest chunk.
constexpr int unpack_capacity = chunk_frames * max_channels * 4;
// DSD to PCM: frames of 1/75 s, as DSDIFF and SACD carry them.
constexpr int dsd_frame_rate = 75;


struct wavpack_input_t {
    wavpack_ptr context;
    int channels = 2;
    int bits_per_sample = 0;   // valid bits, as the file states them
    int container_bytes = 4;   // what the library's values are sized to
    wavpack_delivery delivery = wavpack_delivery::s32;
    channel_layout speakers;   // from the channel mask and identities
    int sample_rate = 0;       // reported to the player
    int rate_divisor = 1;      // library samples (DSD: bytes per channel) per delivered frame
    int frame_bytes = 0;
    bool dsd_source = false;   // a WavPack DSD file, however it is delivered
    bool dsd_bytes = false;    // DSD delivered as DSD (the playback packs it)
    int64_t num_samples = 0;
    uint32_t library_rate = 0;
    int64_t length_ms = 0;
    float bitrate_kbps = 0;
    std::unique_ptr<dsdpcm_engine_t> engine;  // DSD delivered as PCM
    std::vector<int32_t> pending;  // one converter unit of frames
    int pending_at = 0;            // frames
    int pending_frames = 0;
    std::string last_cue_path;
};

wavpack_input_t st;
int32_t unpack_buffer[unpack_capacity];

// Library samples per channel in the buffer; the count that came back.
int unpack(int samples_per_channel)
{
    return int(WavpackUnpackSamples(st.context.get(), unpack_buffer, uint32_t(samples_per_channel)));
}

// Up to n frames into dst; returns the frames delivered.
int unpack_frames(int n, uint8_t* dst)
{
    const int ch = st.channels;
    if (st.dsd_bytes) {
        const int got = unpack(n);
        pack_dsd_bytes(unpack_buffer, got * ch, dst);
        return got;
    }
    if (st.engine) {
        // Whole output samples of DSD bytes; each byte lands at or before
        // the word it came from, so they are packed in place.
        const int bytes = unpack(n * st.rate_divisor) / st.rate_divisor * st.rate_divisor;
        auto* dsd = reinterpret_cast<uint8_t*>(unpack_buffer);
        pack_dsd_bytes(unpack_buffer, bytes * ch, dsd);
        return std::max(st.engine->convert(dsd, bytes * ch, reinterpret_cast<int32_t*>(dst)), 0) / ch;
    }
    const int frames = unpack(n);
    convert_pcm(unpack_buffer, frames * ch, st.container_bytes, st.delivery, dst);
    return frames;
}

std::string tag(WavpackContext* wpc, const char* item, int size)
{
    std::vector<char> value(size_t(size) + 1, '\0');
    const int n = WavpackGetTagItem(wpc, item, value.data(), size + 1);
    return n > 0 ? std::string(value.data()) : std::string();
}

// year - artist - album - title, each part only when present; empty without a title.
std::string read_title(WavpackContext* wpc)
{
    const std::string title = tag(wpc, "title", 127);
    if (title.empty())
        return {};
    std::string line;
    for (const std::string& part : {tag(wpc, "year", 15), tag(wpc, "artist", 127), tag(wpc, "album", 127)})
        if (!part.empty())
            line += part + " - ";
    return line + title;
}

// The embedded cue sheet, handed on only when the file differs from the last
// one whose sheet was: replaying a file leaves a sheet loaded meanwhile alone.
void read_embedded_cue(WavpackContext* wpc, const char* path, input_description& out)
{
    std::string text = tag(wpc, "cuesheet", embedded_cue_capacity - 1);
    if (text.empty() || st.last_cue_path == path)
        return;
    st.last_cue_path = path;
    out.cue_text = std::move(text);
}

// WavPack names each channel: identities 1 to 18 are the WAVE mask's bits
// (the mask's channels first, in bit order), others the file's own
// identities beyond the mask, 0xFF none.
channel_layout read_speakers(WavpackContext* wpc, int channels)
{
    unsigned char ids[max_channels + 1] = {};
    WavpackGetChannelIdentities(wpc, ids);
    channel_layout l;
    l.channels = channels;
    for (int c = 0; c < channels; ++c)
        l.at[c] = ids[c] >= 1 && ids[c] <= wave_mask_speakers ? speaker_of_wave_bit(ids[c] - 1) : speaker::unknown;
    return l;
}

bool is_dsd(WavpackContext* wpc)
{
    return WavpackGetBitsPerSample(wpc) == 8 && (WavpackGetQualifyMode(wpc) & QMODE_DSD_AUDIO);
}

// DSD as PCM at the rate the request asks for; false when no converter fits.
bool start_conversion(int requested_rate)
{
    const int dsd_rate = int(st.library_rate * 8);
    const int rate = dsd_conversion_rate(dsd_rate, requested_rate);
    if (rate == 0 || dsd_rate % (8 * dsd_frame_rate) != 0)
        return false;
    st.engine = std::make_unique<dsdpcm_engine_t>();
    st.engine->set_gain(dsd_conversion_gain_db);
    if (st.engine->init(st.channels, dsd_frame_rate, dsd_rate, rate, DSDPCM_MULTISTAGE, true, nullptr, 0, false) != 0)
        return false;
    st.rate_divisor = dsd_rate / rate / 8;
    st.pending.assign(size_t(st.engine->unit_bytes() / st.rate_divisor) * size_t(st.channels), 0);
    st.pending_at = st.pending_frames = 0;
    st.sample_rate = rate;
    st.bits_per_sample = 24;
    st.delivery = wavpack_delivery::s32;
    return true;
}

int wavpack_open(const char* path, const input_request& request, input_description& out)
{
    st.context.reset();
    st.engine.reset();
    wavpack_ptr wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_NATIVE);
    if (!wpc)
        return -1;
    read_embedded_cue(wpc.get(), path, out);
    const int channels = WavpackGetNumChannels(wpc.get());
    const bool dsd = is_dsd(wpc.get());
    if (channels < 1 || channels > max_channels)
        return -1;

    st.channels = channels;
    st.speakers = read_speakers(wpc.get(), channels);
    st.bits_per_sample = WavpackGetBitsPerSample(wpc.get());
    st.library_rate = WavpackGetSampleRate(wpc.get());
    st.num_samples = WavpackGetNumSamples64(wpc.get());
    st.rate_divisor = 1;
    st.dsd_source = dsd;
    // DSD goes out as DSD only for one or two channels and when the user wants DSD.
    st.dsd_bytes = dsd && channels <= 2 && request.carrier != dsd_carrier::pcm;
    // The library counts DSD in bytes per channel: the bit rate is 8 times that.
    st.sample_rate = st.dsd_bytes ? int(st.library_rate * 8) : int(st.library_rate);
    st.container_bytes = std::clamp(WavpackGetBytesPerSample(wpc.get()), 1, 4);
    st.delivery = st.dsd_bytes ? wavpack_delivery::dsd
                               : delivery_for(st.container_bytes, (WavpackGetMode(wpc.get()) & MODE_FLOAT) != 0);
    if (dsd && !st.dsd_bytes && !start_conversion(request.dsd_pcm_rate))
        return -1;
    st.frame_bytes = channels * delivered_bytes(st.delivery);
    st.length_ms = st.library_rate ? int64_t(double(st.num_samples) * 1000.0 / st.library_rate) : 0;
    st.bitrate_kbps = float(WavpackGetAverageBitrate(wpc.get(), 0) / 1000.0);
    out.title = read_title(wpc.get());
    st.context = std::move(wpc);
    return 0;
}

// Converted DSD is made a whole number of the converter's units at a time
// (engine unit_bytes: up to 4 output frames); what a read does not take of
// a last unit waits here for the next read.
int take_pending(uint8_t* dst, int frames)
{
    const int n = std::min(frames, st.pending_frames);
    std::memcpy(dst, st.pending.data() + size_t(st.pending_at) * size_t(st.channels), size_t(n) * size_t(st.frame_bytes));
    st.pending_at += n;
    st.pending_frames -= n;
    return n;
}

// Frames of a converted unit into `pending`, then as many as fit into dst.
int unpack_unit_aside(uint8_t* dst, int frames)
{
    const int unit = int(st.pending.size()) / st.channels;
    st.pending_at = 0;
    st.pending_frames = unpack_frames(unit, reinterpret_cast<uint8_t*>(st.pending.data()));
    if (st.pending_frames < unit)
        st.context.reset();
    return take_pending(dst, frames);
}

int wavpack_read(int, uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    int frames = length / st.frame_bytes;
    int total = 0;
    if (st.engine) {
        const int taken = take_pending(dst, frames);
        total += taken * st.frame_bytes;
        dst += taken * st.frame_bytes;
        frames -= taken;
    }
    const int unit = st.engine ? int(st.pending.size()) / st.channels : 1;
    while (frames > 0 && st.context) {
        // Converted DSD unpacks rate_divisor bytes of each channel per frame.
        int chunk = std::min(frames, st.engine ? unpack_capacity / (st.channels * st.rate_divisor) : chunk_frames);
        chunk -= chunk % unit;
        if (chunk == 0) {
            total += unpack_unit_aside(dst, frames) * st.frame_bytes;
            break;
        }
        const int got = unpack_frames(chunk, dst);
        total += got * st.frame_bytes;
        dst += got * st.frame_bytes;
        frames -= got;
        if (got < chunk) {
            st.context.reset();
            break;
        }
    }
    return total > 0 ? total : -1;
}

int wavpack_seek(int64_t frame)
{
    if (!st.context)
        return 1;
    // The converter starts again from DSD silence at the new place.
    st.pending_frames = 0;
    if (st.engine)
        st.engine->init(st.channels, dsd_frame_rate, int(st.library_rate * 8), st.sample_rate, DSDPCM_MULTISTAGE,
                        true, nullptr, 0, false);
    // A delivered frame is `rate_divisor` library samples.
    WavpackSeekSample64(st.context.get(), std::clamp<int64_t>(frame * st.rate_divisor, 0, st.num_samples));
    return 1;
}

int wavpack_get_format(int handle, audio_format_t* out)
{
    if (handle == 0)
        return 0;
    out->sample_rate = st.sample_rate;
    out->channels = st.channels;
    out->sample_kind = sample_kind_of(st.delivery);
    out->bits_per_sample = st.dsd_bytes ? 1 : st.bits_per_sample;
    // The library counts DSD in bytes per channel (and its PCM from DSD at
    // that same rate): the bit rate is 8 times that.
    out->dsd_rate = st.dsd_source ? int32_t(st.library_rate * 8) : 0;
    out->speakers = st.speakers;
    return 1;
}

int wavpack_close(int)
{
    st.context.reset();
    st.engine.reset();
    return 1;
}

int64_t wavpack_total(int) { return st.num_samples / st.rate_divisor * st.frame_bytes; }

double wavpack_length(int) { return st.library_rate ? double(st.num_samples) / st.library_rate : 0.0; }

int wavpack_bitrate(int, int, float* out)
{
    *out = st.bitrate_kbps;
    return 1;
}

}  // namespace

const backend_entry_t wavpack_backend{
    {wavpack_bitrate, wavpack_seek, wavpack_length, wavpack_total, wavpack_close, wavpack_get_format, wavpack_read},
    wavpack_open};

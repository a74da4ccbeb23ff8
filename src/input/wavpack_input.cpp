// The WavPack input: integer and float PCM, and WavPack DSD delivered as DoP
// words, native DSD bytes or (through the library and a further 4:1
// decimation) PCM. Reads go through one static buffer in chunks, so reading
// allocates nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input/wavpack_input.hpp"
#include "input/wavpack_decimator.hpp"
#include "input/wavpack_owner.hpp"
#include "input/wavpack_samples.hpp"

namespace {

constexpr int chunk_frames = 25'088;
// The longest embedded cue sheet read, its terminator included.
constexpr int embedded_cue_capacity = 32768;
constexpr int max_channels = 8;
// Native DSD unpacks four bytes per delivered frame: the largest chunk.
constexpr int unpack_capacity = chunk_frames * max_channels * 4;
// Above this the library's PCM from DSD is at DSD rate / 8 and is decimated once more.
constexpr uint32_t decimate_above = 255'999;


struct wavpack_input_t {
    wavpack_ptr context;
    int channels = 2;
    int bits_per_sample = 0;   // valid bits, as the file states them
    int container_bytes = 4;   // what the library's values are sized to
    wavpack_delivery delivery = wavpack_delivery::s32;
    channel_layout speakers;   // from the channel mask and identities
    int sample_rate = 0;       // reported to the player
    int rate_divisor = 1;      // library samples per delivered frame
    int frame_bytes = 0;
    bool dsd_source = false;   // a WavPack DSD file, however it is delivered
    bool dsd_bytes = false;    // DSD delivered as DSD (the playback packs it)
    int64_t num_samples = 0;
    uint32_t library_rate = 0;
    int64_t length_ms = 0;
    float bitrate_kbps = 0;
    std::vector<decimator_t> decimator;  // empty unless DSD read as PCM is decimated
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
    int frames;
    if (!st.decimator.empty())
        frames = decimate_in_place(st.decimator.data(), ch, unpack_buffer, unpack(4 * n));
    else
        frames = unpack(n);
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

int wavpack_open(const char* path, const input_request& request, input_description& out)
{
    st.context.reset();
    st.decimator.clear();
    wavpack_ptr wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_NATIVE);
    if (!wpc)
        return -1;
    read_embedded_cue(wpc.get(), path, out);
    const int channels = WavpackGetNumChannels(wpc.get());
    const bool dsd = is_dsd(wpc.get());
    // DSD goes out as DSD only for one or two channels and when the user wants DSD.
    if (dsd && (channels >= 3 || request.carrier == dsd_carrier::pcm)) {
        wpc.reset();
        wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_AS_PCM);
        if (!wpc)
            return -1;
    }
    if (channels < 1 || channels > max_channels)
        return -1;

    st.channels = channels;
    st.speakers = read_speakers(wpc.get(), channels);
    st.bits_per_sample = WavpackGetBitsPerSample(wpc.get());
    st.library_rate = WavpackGetSampleRate(wpc.get());
    st.num_samples = WavpackGetNumSamples64(wpc.get());
    st.rate_divisor = 1;
    st.dsd_source = dsd;
    st.dsd_bytes = false;
    if (dsd && st.bits_per_sample != 8 && st.library_rate > decimate_above) {
        st.decimator.resize(size_t(channels));
        for (decimator_t& d : st.decimator)
            decimator_reset(d, channels);
        st.rate_divisor = decimation_factor;
    }
    if (dsd && st.bits_per_sample == 8) {
        st.dsd_bytes = true;
    }
    // The library counts DSD in bytes per channel: the bit rate is 8 times that.
    st.sample_rate = st.dsd_bytes ? int(st.library_rate * 8) : int(st.library_rate / uint32_t(st.rate_divisor));
    st.container_bytes = std::clamp(WavpackGetBytesPerSample(wpc.get()), 1, 4);
    st.delivery = st.dsd_bytes ? wavpack_delivery::dsd
                               : delivery_for(st.container_bytes, (WavpackGetMode(wpc.get()) & MODE_FLOAT) != 0);
    st.frame_bytes = channels * delivered_bytes(st.delivery);
    st.length_ms = st.library_rate ? int64_t(double(st.num_samples) * 1000.0 / st.library_rate) : 0;
    st.bitrate_kbps = float(WavpackGetAverageBitrate(wpc.get(), 0) / 1000.0);
    out.title = read_title(wpc.get());
    st.context = std::move(wpc);
    return 0;
}

int wavpack_read(int, uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    if (!st.context)
        return -1;
    int frames = length / st.frame_bytes;
    int total = 0;
    while (frames > 0) {
        const int chunk = std::min(frames, chunk_frames);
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
    for (decimator_t& d : st.decimator)
        decimator_reset(d, st.channels);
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
    st.decimator.clear();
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

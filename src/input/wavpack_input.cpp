// The WavPack input: integer and float PCM, and WavPack DSD delivered as DSD
// bytes or (through the library and a further 4:1 decimation) PCM. Reads go
// through the source's one unpack area in chunks, so reading allocates
// nothing.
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

class wavpack_input final : public media_input {
public:
    explicit wavpack_input(int32_t* unpack_area) : unpack_buffer_(unpack_area) {}

    // Opens the file with the carrier rule's choice for its DSD; the
    // embedded cue sheet's text when `cue_path` names another file (which it
    // then becomes), and the title line, into `out`.
    status open(const char* path, const input_request& request, std::string& cue_path, opened_input& out);

    audio_format_t format() const override;
    int read(uint8_t* dst, int length) override;
    status seek(int64_t frame) override;
    double length_seconds() const override { return library_rate_ ? double(num_samples_) / library_rate_ : 0.0; }
    int64_t total_bytes() const override { return num_samples_ / rate_divisor_ * frame_bytes_; }
    float bitrate_kbps() const override { return bitrate_kbps_; }

private:
    int unpack(int samples_per_channel);
    int unpack_frames(int n, uint8_t* dst);

    int32_t* unpack_buffer_;   // the source's, unpack_capacity values
    wavpack_ptr context_;      // null once the data has ended
    int channels_ = 2;
    int bits_per_sample_ = 0;  // valid bits, as the file states them
    int container_bytes_ = 4;  // what the library's values are sized to
    wavpack_delivery delivery_ = wavpack_delivery::s32;
    channel_layout speakers_;  // from the channel mask and identities
    int sample_rate_ = 0;      // reported to the player
    int rate_divisor_ = 1;     // library samples per delivered frame
    int frame_bytes_ = 0;
    bool dsd_source_ = false;  // a WavPack DSD file, however it is delivered
    bool dsd_bytes_ = false;   // DSD delivered as DSD (the playback packs it)
    int64_t num_samples_ = 0;
    uint32_t library_rate_ = 0;
    float bitrate_kbps_ = 0;
    std::vector<decimator_t> decimator_;  // empty unless DSD read as PCM is decimated
};

// Library samples per channel in the buffer; the count that came back.
int wavpack_input::unpack(int samples_per_channel)
{
    return int(WavpackUnpackSamples(context_.get(), unpack_buffer_, uint32_t(samples_per_channel)));
}

// Up to n frames into dst; returns the frames delivered.
int wavpack_input::unpack_frames(int n, uint8_t* dst)
{
    const int ch = channels_;
    if (dsd_bytes_) {
        const int got = unpack(n);
        pack_dsd_bytes(unpack_buffer_, got * ch, dst);
        return got;
    }
    int frames;
    if (!decimator_.empty())
        frames = decimate_in_place(decimator_.data(), ch, unpack_buffer_, unpack(4 * n));
    else
        frames = unpack(n);
    convert_pcm(unpack_buffer_, frames * ch, container_bytes_, delivery_, dst);
    return frames;
}

status wavpack_input::open(const char* path, const input_request& request, std::string& cue_path, opened_input& out)
{
    wavpack_ptr wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_NATIVE);
    if (!wpc)
        return status::failure(fault::unreadable);
    // The embedded cue sheet, handed on only when the file differs from the
    // last one whose sheet was: replaying a file leaves a sheet loaded
    // meanwhile alone.
    if (std::string text = tag(wpc.get(), "cuesheet", embedded_cue_capacity - 1); !text.empty() && cue_path != path) {
        cue_path = path;
        out.cue_text = std::move(text);
    }
    const int channels = WavpackGetNumChannels(wpc.get());
    const bool dsd = is_dsd(wpc.get());
    // The library counts DSD in bytes per channel: the bit rate is 8 times
    // that. DSD leaves as the carrier rule says; as PCM, the library makes it.
    const std::optional<dsd_carrier> carrier =
        dsd ? carrier_for(request.plan, channels, int64_t(WavpackGetSampleRate(wpc.get())) * 8) : dsd_carrier::pcm;
    if (!carrier)
        return status::failure(fault::unreadable);
    if (dsd && *carrier == dsd_carrier::pcm) {
        wpc.reset();
        wpc = open_wavpack(path, OPEN_TAGS | OPEN_DSD_AS_PCM);
        if (!wpc)
            return status::failure(fault::unreadable);
    }
    if (channels < 1 || channels > max_channels)
        return status::failure(fault::unreadable);

    channels_ = channels;
    speakers_ = read_speakers(wpc.get(), channels);
    bits_per_sample_ = WavpackGetBitsPerSample(wpc.get());
    library_rate_ = WavpackGetSampleRate(wpc.get());
    num_samples_ = WavpackGetNumSamples64(wpc.get());
    dsd_source_ = dsd;
    if (dsd && bits_per_sample_ != 8 && library_rate_ > decimate_above) {
        decimator_.resize(size_t(channels));
        for (decimator_t& d : decimator_)
            decimator_reset(d, channels);
        rate_divisor_ = decimation_factor;
    }
    dsd_bytes_ = dsd && bits_per_sample_ == 8;
    // The library counts DSD in bytes per channel: the bit rate is 8 times that.
    sample_rate_ = dsd_bytes_ ? int(library_rate_ * 8) : int(library_rate_ / uint32_t(rate_divisor_));
    container_bytes_ = std::clamp(WavpackGetBytesPerSample(wpc.get()), 1, 4);
    delivery_ = dsd_bytes_ ? wavpack_delivery::dsd
                           : delivery_for(container_bytes_, (WavpackGetMode(wpc.get()) & MODE_FLOAT) != 0);
    frame_bytes_ = channels * delivered_bytes(delivery_);
    bitrate_kbps_ = float(WavpackGetAverageBitrate(wpc.get(), 0) / 1000.0);
    out.title = read_title(wpc.get());
    context_ = std::move(wpc);
    return {};
}

int wavpack_input::read(uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    if (!context_)
        return -1;
    int frames = length / frame_bytes_;
    int total = 0;
    while (frames > 0) {
        const int chunk = std::min(frames, chunk_frames);
        const int got = unpack_frames(chunk, dst);
        total += got * frame_bytes_;
        dst += got * frame_bytes_;
        frames -= got;
        if (got < chunk) {
            context_.reset();
            break;
        }
    }
    return total > 0 ? total : -1;
}

status wavpack_input::seek(int64_t frame)
{
    if (!context_)
        return status::failure(fault::seek_impossible, 0, "the stream has ended");
    for (decimator_t& d : decimator_)
        decimator_reset(d, channels_);
    // A delivered frame is `rate_divisor_` library samples.
    if (!WavpackSeekSample64(context_.get(), std::clamp<int64_t>(frame * rate_divisor_, 0, num_samples_))) {
        // The library leaves a context whose seek failed unusable: the
        // stream ends here.
        context_.reset();
        return status::failure(fault::seek_failed);
    }
    return {};
}

audio_format_t wavpack_input::format() const
{
    audio_format_t f;
    f.sample_rate = sample_rate_;
    f.channels = channels_;
    f.sample_kind = sample_kind_of(delivery_);
    f.bits_per_sample = dsd_bytes_ ? 1 : bits_per_sample_;
    // The library counts DSD in bytes per channel (and its PCM from DSD at
    // that same rate): the bit rate is 8 times that.
    f.dsd_rate = dsd_source_ ? int32_t(library_rate_ * 8) : 0;
    f.speakers = speakers_;
    return f;
}

}  // namespace

wavpack_source::wavpack_source() : unpack_area_(new int32_t[unpack_capacity]) {}

wavpack_source::~wavpack_source() = default;

opened_input wavpack_source::open(const char* path, const input_request& request)
{
    opened_input opened;
    auto input = std::make_unique<wavpack_input>(unpack_area_.get());
    opened.failure = input->open(path, request, last_cue_path_, opened);
    if (opened.failure.ok())
        opened.input = std::move(input);
    return opened;
}

// The clocked test device's configuration as the tests write it, and the
// records it leaves as they read them.
#include "support/clocked_device.hpp"

#include <sstream>
#include <stdexcept>

#include "support/files.hpp"

namespace {

// Builds an ALSA array value, e.g. {"S32_LE", "S16_LE"} quoted gives [ "S32_LE" "S16_LE" ], and
// {44100, 96000} unquoted gives [ 44100 96000 ].
template <typename T>
std::string config_array(const std::vector<T>& items, bool quoted)
{
    std::string text = "[";
    for (const T& item : items) {
        std::ostringstream one;
        one << item;
        text += quoted ? " \"" + one.str() + "\"" : " " + one.str();
    }
    return text + " ]";
}

// A missing file gives no lines, so a record the device never wrote reads as empty; blank lines
// are skipped.
std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    if (!file_exists(path))
        return lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

std::string clocked_device_config(const std::string& dir, const clocked_options& o)
{
    make_dirs(dir + "/sink");
    make_dirs(dir + "/device");
    // The macro is joined to the adjacent literals at compile time, so it must expand to a string
    // literal.
    std::string text = "pcm_type.clocked { lib \"" TESSALY_CLOCKED_DEVICE "\" }\n";
    // The "!" makes this definition replace any earlier default rather than merge with it.
    text += "pcm.!default {\n  type clocked\n  profile \"" + o.profile + "\"\n";
    text += "  file \"" + dir + "/sink/out\"\n";
    text += "  setups \"" + dir + "/device/setups\"\n";
    text += "  underruns \"" + dir + "/device/underruns\"\n";
    if (o.record_writes)
        text += "  writes \"" + dir + "/device/writes\"\n";
    text += "  ppm " + std::to_string(o.ppm) + "\n";
    if (!o.formats.empty())
        text += "  formats " + config_array(o.formats, true) + "\n";
    if (!o.rates.empty())
        text += "  rates " + config_array(o.rates, false) + "\n";
    if (!o.channels.empty())
        text += "  channels " + config_array(o.channels, false) + "\n";
    // A negative time leaves unplug, stall or hold off; stall_ms and hold_write_ms are written
    // only alongside their start time.
    if (o.unplug_ms >= 0)
        text += "  unplug_ms " + std::to_string(o.unplug_ms) + "\n";
    if (o.stall_at_ms >= 0)
        text += "  stall_at_ms " + std::to_string(o.stall_at_ms) + "\n  stall_ms " + std::to_string(o.stall_ms) + "\n";
    if (o.hold_write_at_ms >= 0)
        text += "  hold_write_at_ms " + std::to_string(o.hold_write_at_ms) + "\n  hold_write_ms " +
                std::to_string(o.hold_write_ms) + "\n";
    // Written verbatim as one line inside the block.
    if (!o.extra.empty())
        text += "  " + o.extra + "\n";
    return text + "}\n";
}

std::vector<device_setup> read_device_setups(const std::string& dir)
{
    std::vector<device_setup> setups;
    for (const std::string& line : lines_of(dir + "/device/setups")) {
        std::istringstream in(line);
        device_setup s;
        in >> s.file >> s.access >> s.format >> s.rate >> s.channels >> s.period_frames >> s.buffer_frames;
        setups.push_back(s);
    }
    return setups;
}

std::vector<device_write> read_device_writes(const std::string& dir)
{
    std::vector<device_write> writes;
    for (const std::string& line : lines_of(dir + "/device/writes")) {
        std::istringstream in(line);
        device_write w;
        in >> w.file >> w.us >> w.queued >> w.frames;
        writes.push_back(w);
    }
    return writes;
}

std::vector<device_underrun> read_device_underruns(const std::string& dir)
{
    std::vector<device_underrun> underruns;
    for (const std::string& line : lines_of(dir + "/device/underruns")) {
        std::istringstream in(line);
        device_underrun u;
        in >> u.file >> u.ms >> u.frame;
        underruns.push_back(u);
    }
    return underruns;
}

test_pcm::test_pcm(const std::string& config_path, int mode)
{
    snd_input_t* input = nullptr;
    // Starting from an empty top node and loading only this file keeps the system's configuration
    // out of the lookup.
    if (snd_config_top(&config_) < 0 || snd_input_stdio_open(&input, config_path.c_str(), "r") < 0)
        throw std::runtime_error("cannot read ALSA configuration " + config_path);
    const int err = snd_config_load(config_, input);
    // The input is closed whether or not loading succeeded.
    snd_input_close(input);
    if (err < 0)
        throw std::runtime_error("bad ALSA configuration " + config_path);
    // A refused open is kept for open_error() instead of thrown, so a test can assert on it; pcm_
    // is then null.
    open_error_ = snd_pcm_open_lconf(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, mode, config_);
    if (open_error_ < 0)
        pcm_ = nullptr;
}

int test_pcm::close()
{
    int err = 0;
    if (pcm_)
        err = snd_pcm_close(pcm_);
    // Cleared so that a second close, such as the destructor's after an explicit one, does nothing
    // and returns 0.
    pcm_ = nullptr;
    return err;
}

test_pcm::~test_pcm()
{
    // The PCM is closed before the configuration it was opened from is deleted.
    close();
    if (config_)
        snd_config_delete(config_);
}

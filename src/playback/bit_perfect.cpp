// The bit-perfect verdict: the chain's links read one by one from its dump.
#include "playback/bit_perfect.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

bool starts_with(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// What is between the first "(" and the next "," or ")" of a header:
// "Rate conversion PCM (48000, sformat=S16_LE)" gives "48000".
std::string first_argument(const std::string& header)
{
    const size_t open = header.find('(');
    if (open == std::string::npos)
        return "";
    const size_t end = header.find_first_of(",)", open + 1);
    return header.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// One link of the chain: the first line of its part of the dump, and the
// significant bits of its set-up ("msbits"), 0 when it shows none.
struct chain_link {
    std::string header;
    int msbits = 0;
};

// Each link's dump begins with its header: the first line, every "Slave: "
// line, and what follows "Plug PCM: " on the same line (a plug shows its
// first converter, or its slave when it converts nothing, right there).
std::vector<chain_link> read_links(const std::string& dump)
{
    std::vector<chain_link> links;
    std::istringstream lines(dump);
    std::string line;
    bool header_next = true;
    while (std::getline(lines, line)) {
        if (starts_with(line, "Slave: ")) {
            line.erase(0, 7);
            header_next = true;
        }
        if (header_next) {
            while (starts_with(line, "Plug PCM: ")) {
                links.push_back({"Plug PCM", 0});
                line.erase(0, 10);
            }
            links.push_back({line, 0});
            header_next = false;
            continue;
        }
        // "  msbits       : 24" in the link's set-up.
        const size_t colon = line.find(':');
        if (!links.empty() && colon != std::string::npos && line.compare(0, 8, "  msbits") == 0)
            links.back().msbits = std::atoi(line.c_str() + colon + 1);
    }
    return links;
}

// Links that hand every sample on as it came.
constexpr const char* passing_links[] = {
    "Plug PCM",          // itself nothing: its converters are links of their own
    "Hardware PCM card", "File PCM", "Null PCM", "Hooks PCM", "Copy conversion PCM", "Meter PCM",
    "Mmap emulation PCM", "Direct Share PCM",
};

enum class link_effect { passes, changes, unknown };

// What a link does to the samples, and the reason when it changes them or
// hides what it does.
link_effect judge_link(const std::string& header, int device_rate, std::string& reason)
{
    for (const char* p : passing_links)
        if (starts_with(header, p))
            return link_effect::passes;
    char text[160];
    if (starts_with(header, "Rate conversion PCM")) {
        std::snprintf(text, sizeof text, "resampled from %d Hz to %s Hz by ALSA's rate plugin", device_rate,
                      first_argument(header).c_str());
    } else if (starts_with(header, "Linear conversion PCM")) {
        std::snprintf(text, sizeof text, "converted to %s by ALSA's linear plugin", first_argument(header).c_str());
    } else if (starts_with(header, "Linear Integer <-> Linear Float conversion PCM")) {
        std::snprintf(text, sizeof text, "converted to %s by ALSA's float plugin", first_argument(header).c_str());
    } else if (starts_with(header, "Route conversion PCM")) {
        std::snprintf(text, sizeof text, "channels routed or mixed by ALSA's route plugin");
    } else if (starts_with(header, "Soft volume PCM")) {
        std::snprintf(text, sizeof text, "level changed by ALSA's softvol plugin");
    } else if (starts_with(header, "Direct Stream Mixing PCM")) {
        std::snprintf(text, sizeof text, "mixed with other streams by ALSA's dmix plugin");
    } else if (starts_with(header, "Mu-Law conversion PCM") || starts_with(header, "A-Law conversion PCM") ||
               starts_with(header, "Ima-ADPCM conversion PCM")) {
        std::snprintf(text, sizeof text, "encoded by ALSA's %s", header.substr(0, header.find(" PCM")).c_str());
    } else if (starts_with(header, "LADSPA PCM")) {
        std::snprintf(text, sizeof text, "processed by ALSA's LADSPA plugin");
    } else {
        // A sound server's plugin, an external plugin or one this list does
        // not know: it may do anything, and says nothing of it here.
        std::snprintf(text, sizeof text, "plugin \"%s\" does not say what it does to samples", header.c_str());
        reason = text;
        return link_effect::unknown;
    }
    reason = text;
    return link_effect::changes;
}

}  // namespace

std::string bit_perfect_verdict::text() const
{
    if (kind == verdict_kind::yes)
        return "yes";
    std::string t = kind == verdict_kind::no ? "no (" : "cannot tell (";
    for (size_t i = 0; i < reasons.size(); ++i)
        t += (i ? "; " : "") + reasons[i];
    return t + ")";
}

bit_perfect_verdict judge_chain(const std::string& dump, const stream_facts& f)
{
    std::vector<std::string> changes;
    std::vector<std::string> unknowns;
    char text[160];
    if (f.dsd_converted) {
        std::snprintf(text, sizeof text, "DSD converted to PCM at %d Hz by the player, %s", f.device_rate,
                      f.dsd_conversion_chosen ? "as the settings ask" : "which cannot carry it as DSD here");
        changes.push_back(text);
    } else if (f.source_float) {
        std::snprintf(text, sizeof text, "float source truncated to %d-bit integers%s", f.device_bits < 24 ? f.device_bits : 24,
                      f.device_bits < 24 ? "" : ", exact only for samples on that grid");
        (f.device_bits < 24 ? changes : unknowns).push_back(text);
    }
    const std::vector<chain_link> links = read_links(dump);
    if (links.empty())
        unknowns.push_back("ALSA does not describe the device's chain");
    int carried_bits = f.device_bits;
    for (const chain_link& link : links) {
        std::string reason;
        switch (judge_link(link.header, f.device_rate, reason)) {
        case link_effect::passes: break;
        case link_effect::changes: changes.push_back(reason); break;
        case link_effect::unknown: unknowns.push_back(reason); break;
        }
    }
    // The last link is the device itself: where its set-up names fewer
    // significant bits than its format's, those are what it keeps.
    if (!links.empty() && links.back().msbits > 0 && links.back().msbits < carried_bits)
        carried_bits = links.back().msbits;
    if (!f.source_float && !f.dsd_converted && f.source_bits > carried_bits) {
        std::snprintf(text, sizeof text, "%d-bit source on a %d-bit device", f.source_bits, carried_bits);
        changes.push_back(text);
    }
    if (!changes.empty())
        return {verdict_kind::no, changes};
    if (!unknowns.empty())
        return {verdict_kind::cannot_tell, unknowns};
    return {};
}

std::string chain_dump(snd_pcm_t* pcm)
{
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) < 0)
        return "";
    std::string text;
    if (snd_pcm_dump(pcm, out) >= 0) {
        char* buffer = nullptr;
        const size_t size = snd_output_buffer_string(out, &buffer);
        text.assign(buffer, size);
    }
    snd_output_close(out);
    return text;
}

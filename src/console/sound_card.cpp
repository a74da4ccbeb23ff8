// The sound card menu: ALSA's hints, the choice, and the configuration that
// makes it "default".
#include "console/sound_card.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

#include "console/printable_text.hpp"
#include "core/stored_file.hpp"

namespace {

constexpr const char* not_found = "\nERROR: Not found sound devices!\n";

// Kernel card ids are made of letters, digits, '_' and '-' only.
bool is_card_name(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
               c == '-';
    });
}

bool is_device_number(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the cards of new hints into the lists, printing each new one.
void collect_cards(card_lists_t& lists, const pcm_hint_source& source, std::FILE* out)
{
    std::vector<pcm_hint> hints;
    if (!source || !source(hints))
        return;
    for (const pcm_hint& hint : hints) {
        const size_t card = hint.name.find("CARD=");
        if (card == std::string::npos)
            continue;
        std::string id = hint.name.substr(card + 5);
        // The same card and device offered again under another plug-in name.
        if (std::find(lists.ids.begin(), lists.ids.end(), id) != lists.ids.end())
            continue;
        std::string desc = hint.desc.substr(0, hint.desc.find('\n'));
        std::fprintf(out, "%s\n%s\n\n", printable(hint.name).c_str(), printable(desc).c_str());
        lists.ids.push_back(std::move(id));
        lists.descs.push_back(std::move(desc));
    }
}

// Reads the card number. Text that is no number counts as out of range, and
// the stream is cleared and the rest of that line dropped so that the command
// loop can go on reading.
long read_card_number(std::istream& in)
{
    int number = -1;
    if (in >> number) {
        in.get();
        return number;
    }
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return -1;
}

}  // namespace

std::optional<std::string> card_config_text(const std::string& id)
{
    std::string card = id;
    std::string device;
    if (const size_t dev = id.find(",DEV="); dev != std::string::npos) {
        card = id.substr(0, dev);
        device = id.substr(dev + 5);
        if (!is_device_number(device))
            return std::nullopt;
        // One character only: "DEV=12" addresses device 1.
        device.resize(1);
    }
    if (!is_card_name(card))
        return std::nullopt;
    const std::string device_line = device.empty() ? "" : "\ndevice " + device;
    return "pcm.!default\n{\ntype hw\ncard " + card + device_line + "\n}\nctl.!default\n{\ntype hw\ncard " +
           card + device_line + "\n}\n";
}

bool select_sound_card(card_lists_t& lists, const sound_card_io& io)
{
    collect_cards(lists, io.hints, io.out);
    if (lists.ids.empty()) {
        std::fflush(io.out);
        std::fputs(not_found, io.err);
        return false;
    }
    std::fputs("Select Device:\n", io.out);
    for (size_t i = 0; i < lists.ids.size(); ++i)
        std::fprintf(io.out, "%i   %s\n%s\n\n", int(i), printable(lists.ids[i]).c_str(),
                     printable(lists.descs[i]).c_str());
    std::fputs("\nCard number>", io.out);
    std::fflush(io.out);

    const long number = read_card_number(io.in);
    if (number < 0 || number >= long(lists.ids.size())) {
        std::fputs(not_found, io.err);
        return false;
    }
    const std::string& id = lists.ids[size_t(number)];
    // Checked before the file is replaced, so a refused choice leaves it intact.
    const std::optional<std::string> text = card_config_text(id);
    if (!text) {
        std::fputs(not_found, io.err);
        return false;
    }
    // Replaced whole, never written through: a failed write must not leave
    // every ALSA program on the machine with half a configuration.
    const stored_file_result saved = replace_stored_file(io.config_path.c_str(), *text, 0644);
    if (!saved.created) {
        std::fputs("\nCan't open /etc/asound.conf\nPlease run player as root!\n", io.err);
        return false;
    }
    if (!saved) {
        std::fprintf(io.err, "\nCan't write /etc/asound.conf: %s\n", saved.reason().c_str());
        return false;
    }
    std::fprintf(io.out, "Device: %s\n", id.substr(0, id.find(",DEV=")).c_str());
    std::fflush(io.out);
    return true;
}

bool select_sound_card()
{
    static card_lists_t lists;
    return select_sound_card(lists, {std::cin, stdout, stderr, "/etc/asound.conf", alsa_pcm_hints});
}

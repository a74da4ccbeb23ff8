#pragma once
// The sound card menu: ALSA's device hints, the listener's choice, and the
// configuration that makes it "default".
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// One PCM device hint as ALSA describes it; a missing field is empty.
struct pcm_hint {
    std::string name;
    std::string desc;
};

// Appends the hints of every card's PCM devices in ALSA's order; false when
// the list cannot be had.
using pcm_hint_source = std::function<bool(std::vector<pcm_hint>&)>;

// The real source: snd_device_name_hint(-1, "pcm", ...).
bool alsa_pcm_hints(std::vector<pcm_hint>& hints);

// Cards offered so far. Two parallel lists, kept for the whole process: a
// later run of the menu only adds cards it has not seen.
struct card_lists_t {
    std::vector<std::string> ids;    // text after "CARD=", e.g. "PCH,DEV=0"
    std::vector<std::string> descs;  // first line of the hint's description
};

// Where the menu talks and what it reads and writes.
struct sound_card_io {
    std::istream& in;
    std::FILE* out;
    std::FILE* err;
    std::string config_path;
    pcm_hint_source hints;
};

// Menu of the PCM cards ALSA knows; writes the chosen card as "default" into
// "/etc/asound.conf". True when the file was written.
bool select_sound_card();

// The same over explicit lists and surroundings.
bool select_sound_card(card_lists_t& lists, const sound_card_io& io);

// The configuration that makes "default" (pcm and ctl) the raw card named by
// an identifier, or nothing when the identifier holds characters no card name
// or device number has (it must never add lines of its own to the file).
std::optional<std::string> card_config_text(const std::string& id);

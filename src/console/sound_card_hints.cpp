// The hint source the player uses: ALSA's list of PCM device hints.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

#include "console/sound_card.hpp"

namespace {

// Frees the whole hint array that ALSA allocated, together with every hint in it, when the owning
// pointer goes.
struct hint_list_deleter {
    void operator()(void** list) const { snd_device_name_free_hint(list); }
};

struct malloc_deleter {
    void operator()(char* text) const { std::free(text); }
};

// Returns a hint field as a string, or empty when ALSA gives no such field; the malloc'd copy ALSA
// returns is freed on leaving.
std::string take_hint(const void* hint, const char* field)
{
    const std::unique_ptr<char, malloc_deleter> text(snd_device_name_get_hint(hint, field));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

bool alsa_pcm_hints(std::vector<pcm_hint>& hints)
{
    void** raw = nullptr;
    // Card -1 asks for every card's PCM hints; on failure the vector is left untouched.
    if (snd_device_name_hint(-1, "pcm", &raw) < 0 || !raw)
        return false;
    const std::unique_ptr<void*, hint_list_deleter> list(raw);
    // The array ends at a null entry; rows are appended after any already in the vector.
    for (void** hint = raw; *hint; ++hint)
        hints.push_back({take_hint(*hint, "NAME"), take_hint(*hint, "DESC")});
    return true;
}

#pragma once
// Whether the samples the player sends reach the device unchanged: read
// from the ALSA PCM's own description of its plugin chain (snd_pcm_dump),
// never from the device's name, and from what the stream is against the
// format the device was set up in.
#include <alsa/asoundlib.h>

#include <string>
#include <vector>

enum class verdict_kind { yes, no, cannot_tell };

struct bit_perfect_verdict {
    verdict_kind kind = verdict_kind::yes;
    std::vector<std::string> reasons;  // of the kind: every change, or what hides one

    // "yes", "no (<reasons>)" or "cannot tell (<reasons>)".
    std::string text() const;
};

// What the player itself does to the stream before the device.
struct stream_facts {
    int source_bits = 0;        // significant bits of a PCM source, 0 where not known
    bool source_float = false;  // a float source
    int device_bits = 0;        // significant bits of the device format the player sends
    int device_rate = 0;        // the rate the device was set up at
    // DSD turned into PCM by the player, at device_rate; whether the
    // listener chose that (else the device or the channel count made it).
    bool dsd_converted = false;
    bool dsd_conversion_chosen = false;
};

// The verdict on a chain as snd_pcm_dump describes it, for a stream of
// these facts.
bit_perfect_verdict judge_chain(const std::string& dump, const stream_facts& facts);

// The dump of an opened and set-up PCM; empty where ALSA gives none.
std::string chain_dump(snd_pcm_t* pcm);

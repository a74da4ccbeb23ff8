#pragma once

// Menu of the PCM cards ALSA knows; writes the chosen card as "default" into
// the system configuration. True when the file was written.
bool select_sound_card();

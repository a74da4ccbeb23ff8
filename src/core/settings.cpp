// The one settings record the console edits.
#include "core/settings.hpp"

settings_t settings;

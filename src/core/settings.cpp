#include "core/settings.hpp"

settings_t settings;

// The handler of alsa-lib's messages.
#include "playback/alsa_messages.hpp"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace {

thread_local message_capture* capture = nullptr;

// The message alone: the source file, line and function alsa-lib names are
// its own business; an error it names is said in words.
void take_message(const char*, int, const char*, int err, const char* format, ...)
{
    if (!capture)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    capture->take(text);
    if (err != 0) {
        capture->take(": ");
        capture->take(snd_strerror(err));
    }
    capture->take("\n");
}

}  // namespace

void install_alsa_message_handler()
{
    snd_lib_error_set_handler(take_message);
}

alsa_message_capture::alsa_message_capture() : messages_(capture) {}

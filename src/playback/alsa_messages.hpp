#pragma once
// alsa-lib's own messages. Without a handler of the program's, alsa-lib
// prints them to standard error in its own form ("ALSA lib pcm.c:2666:(...)
// Unknown PCM ..."), in the middle of the console's texts or of a detached
// play. With the player's handler they reach the terminal only as the
// detail of the failure they explain, in the console's text for it.
#include "core/message_capture.hpp"

// Installs the handler; once, before the first ALSA call.
void install_alsa_message_handler();

// While alive, what alsa-lib logs on this thread is kept in it.
class alsa_message_capture {
public:
    alsa_message_capture();
    std::string words() const { return messages_.words(); }

private:
    message_capture messages_;
};

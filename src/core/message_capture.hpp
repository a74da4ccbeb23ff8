#pragma once
// What a library logs while one of the player's calls into it fails. The
// libraries (alsa-lib, FFmpeg) say why in messages of their own, which would
// otherwise go to the terminal in their own form; each library's handler
// hands them to the innermost capture active on the calling thread and drops
// them when there is none. The failure's status then carries them as its
// detail, and the console shows them in its one text for that failure.
#include <string>

class message_capture {
public:
    // Becomes the innermost capture of `innermost` (a library's thread-local
    // slot) until it ends.
    explicit message_capture(message_capture*& innermost) : slot_(innermost), outer_(innermost) { slot_ = this; }
    ~message_capture() { slot_ = outer_; }
    message_capture(const message_capture&) = delete;
    message_capture& operator=(const message_capture&) = delete;

    // A piece of a message; a line end ends one.
    void take(const char* text);
    // The messages taken, in order and each once, joined by "; " (a line
    // still being logged last); empty when there were none.
    std::string words() const;

private:
    message_capture*& slot_;
    message_capture* outer_;
    std::string lines_;    // finished lines joined by "; "
    std::string partial_;  // a line still being logged
};

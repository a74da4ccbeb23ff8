// A text the playback thread replaces while the console may be printing it
// (a title found at a gapless join, the device a file was set up on).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

// Whole copies under a short lock, so a reader sees the old text or the new,
// never a mix of the two. The text changes once per file (when it opens, or
// when it is first heard, as the device's set-up announcement and the file's
// information are printed from the same thread), and is read when the
// listener asks; no output cycle that sends audio touches it.
class published_text {
public:
    void set(std::string_view text)
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        text_.assign(text);
    }
    void clear() { set({}); }
    std::string get() const
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// A library's messages about a failure, kept line by line.
#include "core/message_capture.hpp"

void message_capture::take(const char* text)
{
    partial_ += text;
    size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        const std::string line = partial_.substr(0, end);
        partial_.erase(0, end + 1);
        // Empty lines are dropped, and so is any line already found anywhere in lines_, even
        // inside a longer line, which keeps each message once.
        if (line.empty() || lines_.find(line) != std::string::npos)
            continue;
        if (!lines_.empty())
            lines_ += "; ";
        lines_ += line;
    }
}

std::string message_capture::words() const
{
    std::string text = lines_;
    // An unfinished last piece is appended only when its text is not already in the joined lines.
    if (!partial_.empty() && text.find(partial_) == std::string::npos)
        text += (text.empty() ? "" : "; ") + partial_;
    return text;
}

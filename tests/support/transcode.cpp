// Text converted by the C library's iconv.
#include "support/transcode.hpp"

#include <iconv.h>

#include <stdexcept>

std::string transcode(const std::string& text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    // The output buffer allows four bytes per input byte plus 16. If iconv runs out of space it
    // returns -1, which also yields "<invalid>".
    std::string out(text.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(text.data());
    char* op = out.data();
    size_t il = text.size(), ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1))
        return "<invalid>";
    // ol is the space left unused, so the converted length is the buffer size minus ol.
    out.resize(out.size() - ol);
    return out;
}

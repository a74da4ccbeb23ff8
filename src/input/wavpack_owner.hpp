#pragma once
// The owner of an open WavPack context.
#include <wavpack/wavpack.h>

#include <memory>

struct wavpack_closer {
    void operator()(WavpackContext* p) const noexcept { WavpackCloseFile(p); }
};
using wavpack_ptr = std::unique_ptr<WavpackContext, wavpack_closer>;

// Opens a WavPack file with the given flags; null when the library cannot.
inline wavpack_ptr open_wavpack(const char* path, int flags)
{
    char error[128];  // the library's message is not shown
    return wavpack_ptr(WavpackOpenFileInput(path, error, flags, 0));
}

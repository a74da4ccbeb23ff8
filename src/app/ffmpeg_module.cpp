// Loading the FFmpeg module on the first open that needs it.
#include "app/ffmpeg_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "ffmpeg/module_interface.hpp"
#include "playback/scheduling.hpp"

namespace {

// Set once, by the playback thread's first open of an FFmpeg file. The
// module is never closed.
std::atomic<input_source*> module_source{nullptr};

// Next to the player (the build tree, or the two copied together), else
// where an installation puts it relative to the player's own directory; the
// latter is named when neither is there.
std::string module_path()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program(self, size_t(n > 0 ? n : 0));
    const std::string directory = program.substr(0, program.find_last_of('/') + 1);
    const std::string beside = directory + ffmpeg_module_file;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    return directory + TESSALY_MODULE_DIR_FROM_BINARY + "/" + ffmpeg_module_file;
}

// The module's source, loaded on first need; null, with the reason in
// `failure`, when it cannot be.
input_source* load_module(status& failure)
{
    if (input_source* source = module_source.load(std::memory_order_acquire))
        return source;
    const std::string path = module_path();
    void* handle = nullptr;
    std::string reason;
    open_outside_memory_lock([&] {
        // Loaded on a thread of its own: the libraries' constructors run in
        // the loading thread, and the thread-local state some of them leave
        // is destroyed when that thread ends. Left to the playback thread,
        // that would run at its exit, in pages long given back.
        const auto load = [&] {
            handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (const char* error = handle ? nullptr : ::dlerror())
                reason = error;
        };
        try {
            std::thread(load).join();
        } catch (const std::system_error&) {
            load();  // no thread to be had: here, at that small cost
        }
    });
    const auto entry = handle ? reinterpret_cast<ffmpeg_module_entry_fn>(::dlsym(handle, ffmpeg_module_entry)) : nullptr;
    if (!entry) {
        if (handle) {
            const char* error = ::dlerror();
            reason = error ? error : "";
        }
        failure = status::failure(fault::module_unavailable, 0, reason.empty() ? path : reason);
        return nullptr;
    }
    input_source* source = entry();
    module_source.store(source, std::memory_order_release);
    return source;
}

class module_loader final : public input_source {
public:
    opened_input open(const char* path, const input_request& request) override
    {
        opened_input opened;
        if (input_source* source = load_module(opened.failure))
            return source->open(path, request);
        return opened;
    }
};

}  // namespace

input_source& ffmpeg_module_source()
{
    static module_loader loader;
    return loader;
}

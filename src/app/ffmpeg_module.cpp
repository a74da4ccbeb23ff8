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

// Set once, by the playback thread's first open of an FFmpeg file; the
// console reads it for "i" on a station. The module is never closed.
std::atomic<const backend_entry_t*> module_backend{nullptr};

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

// The module's backend, loaded on first need; null, with the reason in
// `failure`, when it cannot be.
const backend_entry_t* load_module(std::string& failure)
{
    if (const backend_entry_t* backend = module_backend.load(std::memory_order_acquire))
        return backend;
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
        failure = "FFmpeg support cannot be loaded (" + (reason.empty() ? path : reason) + ")";
        return nullptr;
    }
    const backend_entry_t* backend = entry();
    module_backend.store(backend, std::memory_order_release);
    return backend;
}

int open_with_module(const char* path, const input_request& request, input_description& out)
{
    const backend_entry_t* backend = load_module(out.failure);
    return backend ? backend->open(path, request, out) : -1;
}

// Run before every open, whichever backend serves: nothing to free before
// the module has served once.
void release_module()
{
    if (const backend_entry_t* backend = module_backend.load(std::memory_order_acquire); backend && backend->release)
        backend->release();
}

bool refresh_module_title(std::string& out)
{
    const backend_entry_t* backend = module_backend.load(std::memory_order_acquire);
    return backend && backend->refresh_title && backend->refresh_title(out);
}

// The operations are installed before the open. Once the module is loaded
// they are its own; before (an open that could not load it is still asked for
// its format and closed) they answer as a backend with nothing open.
template <auto Operation, auto nothing_open, class Result, class... Args>
Result forward(Args... args)
{
    const backend_entry_t* backend = module_backend.load(std::memory_order_acquire);
    return backend ? (backend->ops.*Operation)(args...) : Result(nothing_open);
}

const backend_entry_t forwarding_backend{
    {forward<&input_backend_t::get_bitrate, -1, int, int, int, float*>,
     forward<&input_backend_t::seek_to, -1, int, int64_t>,
     forward<&input_backend_t::get_length, 0, double, int>,
     forward<&input_backend_t::get_total, 0, int64_t, int>,
     forward<&input_backend_t::close_input, 0, int, int>,
     forward<&input_backend_t::get_format, 0, int, int, audio_format_t*>,
     forward<&input_backend_t::read_data, -1, int, int, uint8_t*, int>},
    open_with_module, release_module, refresh_module_title};

}  // namespace

const backend_entry_t& ffmpeg_module_backend()
{
    return forwarding_backend;
}

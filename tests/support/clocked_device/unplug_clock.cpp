// When an unplugged device goes, counted from its first open in the process.
#include "unplug_clock.hpp"

#include <map>
#include <mutex>

mono_ns first_open_time(const std::string& identity, mono_ns now)
{
    // Devices may be opened from several threads; opens are rare.
    static std::mutex lock;
    static std::map<std::string, mono_ns> first_open;
    std::lock_guard<std::mutex> guard(lock);
    return first_open.emplace(identity, now).first->second;
}

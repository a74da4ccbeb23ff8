#pragma once
// An input opened in process as the playback thread opens it: through the
// player's wired inputs, with its title line and track list published.
#include <string>

#include "console/console_plan.hpp"
#include "core/media_input.hpp"

class opened_file {
public:
    explicit opened_file(const std::string& path, const input_request& request = {})
        : opened_(console_inputs().open(path.c_str(), request))
    {
    }

    bool ok() const { return opened_.input != nullptr; }
    media_input& operator*() const { return *opened_.input; }
    media_input* operator->() const { return opened_.input.get(); }
    const opened_input& opened() const { return opened_; }
    // Closes the input, as the playback thread does at the file's end.
    void close() { opened_.input.reset(); }

private:
    opened_input opened_;
};

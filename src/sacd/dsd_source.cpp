// Opening DSD files and disc images, each as an input of its own.
#include "sacd/dsd_source.hpp"

#include "sacd/input_sacd.hpp"

opened_input dsd_source::open(const char* path, const input_request& request)
{
    opened_input opened;
    auto input = std::make_unique<input_sacd_t>(carry_);
    opened.failure = input->open(path, request, opened);
    if (opened.failure.ok())
        opened.input = std::move(input);
    return opened;
}

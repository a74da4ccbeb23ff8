#pragma once
// What the command line asks for, and the texts that say how to ask.
#include <string>
#include <vector>

struct start_request {
    enum {
        console,  // browse: `directory`, or the remembered one
        one_file, // play `path` detached
        send,     // hand `words` to the running player
        status,   // print the running player's state
        help,
        version,
        usage,    // none of the forms: say them and fail
    } mode = console;
    std::string directory;  // absolute, for console; empty: the remembered one
    std::string path;       // for one_file
    std::vector<std::string> words;
};

start_request read_arguments(int argc, char** argv);

// The usage lines, for a command line of no known form.
const char* usage_text();
// --help: the usage, the forms and where the player keeps what it keeps.
std::string help_text();

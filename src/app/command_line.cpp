// The command line's forms, and the usage and help texts that tell them.
#include "app/command_line.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "app/control_socket.hpp"
#include "core/file_kinds.hpp"
#include "core/player_state.hpp"

namespace {

// Anything that is neither a directory nor a playable file name that fits falls back to usage.
// stat failing, for example on a missing path, also gives usage.
start_request path_request(const char* path)
{
    start_request request;
    request.mode = start_request::usage;
    struct stat st {};
    if (::stat(path, &st) != 0)
        return request;
    if (S_ISDIR(st.st_mode)) {
        // Absolute and without "." or ".." parts, like every directory the
        // browser moves to, so that going up and path.txt work from it.
        char* absolute = ::realpath(path, nullptr);
        if (!absolute)
            return request;
        request.directory = absolute;
        std::free(absolute);
        request.mode = start_request::console;
        return request;
    }
    // A path that would not fit current_path is not truncated into another
    // file's name.
    if (is_playable_name(path) && std::strlen(path) < sizeof player.queue.current_path) {
        request.path = path;
        request.mode = start_request::one_file;
    }
    return request;
}

}  // namespace

// --send takes the words of every later argument in order, and gives usage if there are none.
// Every other form takes exactly one argument: a flag, or else a path.
start_request read_arguments(int argc, char** argv)
{
    start_request request;
    if (argc < 2)
        return request;
    const std::string first = argv[1];
    if (first == "--send") {
        for (int i = 2; i < argc; ++i)
            for (std::string& word : split_words(argv[i]))
                request.words.push_back(std::move(word));
        request.mode = request.words.empty() ? start_request::usage : start_request::send;
        return request;
    }
    request.mode = start_request::usage;
    // Two or more arguments not starting with --send, such as a b, give usage.
    if (argc > 2)
        return request;
    if (first == "--help" || first == "-h")
        request.mode = start_request::help;
    else if (first == "--version")
        request.mode = start_request::version;
    else if (first == "--status")
        request.mode = start_request::status;
    else
        request = path_request(argv[1]);
    return request;
}

// Returns a string literal, whose storage lasts for the whole program.
const char* usage_text()
{
    return "usage: tessaly [DIRECTORY | FILE]   (browse DIRECTORY, or play FILE detached)\n"
           "       tessaly --send WORD... | --status | --help | --version\n";
}

std::string help_text()
{
    // Help opens with the usage text, so the two never disagree on the forms.
    std::string text = usage_text();
    text += "\n"
            "A bit-perfect console music player: the audio files of one directory go to\n"
            "the ALSA device \"default\" at their own rate and channel count.\n"
            "\n"
            "  (nothing)        browse the directory browsed last (else /)\n"
            "  DIRECTORY        browse DIRECTORY\n"
            "  FILE             play FILE detached from the terminal, then end\n"
            "  --send WORD...   give the running player these words as if typed at it\n"
            "  --status         print the running player's state as \"key: value\" lines\n"
            "  --help           print this help\n"
            "  --version        print the version\n"
            "\n"
            "Settings are kept in ./config.dat and the last directory in ./path.txt, in\n"
            "the directory the player is started from. The player listens for --send and\n"
            "--status on $XDG_RUNTIME_DIR/tessaly.sock (./tessaly.sock without\n"
            "XDG_RUNTIME_DIR). Type h in the player for its commands; man tessaly for all.\n";
    return text;
}

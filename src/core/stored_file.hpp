#pragma once
// Small files the player keeps for itself (config.dat, path.txt) and the
// ALSA configuration it writes. They live in directories other users may
// write to, so a name there is never trusted to be what it was: reading
// takes regular files only and never follows a link or waits on a FIFO,
// and a save never writes through the name but replaces it whole.
#include <sys/types.h>

#include <string>
#include <string_view>

// The first `limit` bytes of the regular file at `path` into `out`; false
// (and `out` empty) when there is none: missing, unreadable, a symbolic
// link, a FIFO, a device or a directory.
bool read_stored_file(const char* path, size_t limit, std::string& out);

// How a replacement went: error 0 when it is in place, else the errno of
// the step that failed, and whether the new file could be created at all
// (a directory that cannot be written to) or failed later (a full disk).
struct stored_file_result {
    int error = 0;
    bool created = false;
    explicit operator bool() const { return error == 0; }
    std::string reason() const;  // strerror's words
};

// Replaces `path` with a file holding `bytes`: written under a fresh name
// in the same directory (created exclusively, so no link or existing file
// is written through), synced, then renamed over `path`. Created with
// `mode` less the umask. On failure the old file is left whole.
stored_file_result replace_stored_file(const char* path, std::string_view bytes, mode_t mode);

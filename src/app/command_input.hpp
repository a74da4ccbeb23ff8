#pragma once
// The one place the console's words come from: typed on standard input, or
// sent from outside through the control socket. Each word is taken whole
// from one of the two, so they never mix within a word; the words of one
// sent request are taken one after another, and their sender is told once
// the last has run (at the next call, or when the loop ends).
#include <optional>
#include <streambuf>
#include <string>

#include "app/control_server.hpp"

// Standard input read through a buffer whose content can be seen, so the
// loop knows when typed text is already waiting and need not ask the
// descriptor. While it lives std::cin reads through it, so the menus that
// read std::cin and the loop take their words from the same typed text.
class terminal_buffer : public std::streambuf {
public:
    terminal_buffer();
    ~terminal_buffer() override;
    terminal_buffer(const terminal_buffer&) = delete;
    terminal_buffer& operator=(const terminal_buffer&) = delete;

    size_t buffered() const { return size_t(egptr() - gptr()); }

protected:
    int_type underflow() override;

private:
    char buffer_[4096];
    std::streambuf* previous_;
};

class command_input {
public:
    // `outside` may be null: typed words only.
    command_input(terminal_buffer& typed, control_server* outside);
    ~command_input();
    command_input(const command_input&) = delete;
    command_input& operator=(const command_input&) = delete;

    // The next word, as read_command_word (console/commands.hpp) reads
    // typed ones; false at the end of standard input.
    bool next_word(std::string& last_command, std::string& word);

private:
    void finish_sent();

    terminal_buffer& typed_;
    control_server* outside_;
    std::optional<sent_request> sent_;
    size_t sent_next_ = 0;
};

#include "console/commands.hpp"

#include <cstdio>
#include <iostream>

#include "core/player_state.hpp"
#include "library/browser.hpp"

bool read_command_word(std::istream& in, std::string& last_command, std::string& word)
{
    const int next = in.peek();
    if (next == std::char_traits<char>::eof())
        return false;
    if (next == '\n') {
        in.get();
        word = last_command.empty() ? "0" : last_command;
        return true;
    }
    if (!(in >> word))
        return false;
    last_command = word;
    in.get();
    return true;
}

// Not built yet: the transport and the settings and browser command sets.
static void run_transport_command(const std::string&) {}
static void run_settings_command(const std::string&) {}

void command_loop()
{
    std::string last_command;
    std::string word;
    for (;;) {
        selected_file.clear();
        if (player.playback_thread == 0) {
            std::fputs("\n> ", stderr);
            std::fflush(stderr);
        }
        // The end of input ends the loop like "x", so a closed standard input
        // never makes the console spin.
        if (!read_command_word(std::cin, last_command, word))
            return;
        if (word == "x" || word == "X")
            return;
        if (is_playing())
            run_transport_command(word);
        else
            run_settings_command(word);
    }
}

// The console loop: one word at a time, to the transport set while a
// playback thread plays and to the settings set otherwise.
#include "app/command_loop.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "console/commands.hpp"
#include "console/settings_commands.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "library/browser.hpp"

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
        // A menu that met a non-number leaves no failed stream behind.
        if (!std::cin.eof())
            std::cin.clear();
        // The end of input ends the loop like "x", so a closed standard input
        // never makes the console spin.
        if (!read_command_word(std::cin, last_command, word))
            return;
        if (word == "x" || word == "X")
            return;
        // A thread still opening its file has not set `playing` yet: a
        // settings word now would act under it ("di" frees the memory buffer
        // it is about to play from). How its open ends decides the set.
        while (player.playback_thread != 0 && !is_playing())
            sleep_ms(2);
        if (is_playing())
            run_transport_command(word);
        else
            run_settings_command(word);
        std::fflush(stdout);
    }
}

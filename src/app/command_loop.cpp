// The console loop: one word at a time, to the transport set while a
// playback thread plays and to the settings set otherwise.
#include "app/command_loop.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "app/command_input.hpp"
#include "console/commands.hpp"
#include "console/settings_commands.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "library/browser.hpp"

namespace {

bool is_stop_word(const std::string& word)
{
    return word == "s" || word == "S";
}

// A thread that has not opened its file yet has marked itself in
// playback_thread but not set `playing`.
bool thread_still_opening()
{
    return player.playback_thread != 0 && !is_playing();
}

}  // namespace

bool stop_playback_thread(int limit_ms)
{
    const uint32_t start = now_ms();
    // The request is repeated: a thread may only now reach the point where
    // it looks (an open that is not interruptible, the first output cycle).
    while (player.playback_thread != 0 || is_playing()) {
        player.requests.paused = 0;
        player.requests.stop = 1;
        if (limit_ms >= 0 && now_ms() - start >= uint32_t(limit_ms))
            return false;
        sleep_ms(5);
    }
    // The thread clears the request in its last writes; one stored after
    // them would stop the next thread before it began.
    player.requests.stop = 0;
    return true;
}

void command_loop(command_input& input)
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
        if (!input.next_word(last_command, word))
            return;
        if (word == "x" || word == "X")
            return;
        // "s" stops a thread that is still opening its file at once: a
        // station that never answers would otherwise hold the console until
        // it gives up. The stop request interrupts the open.
        if (is_stop_word(word) && thread_still_opening()) {
            stop_playback_thread(-1);
            continue;
        }
        // A thread still opening its file has not set `playing` yet: a
        // settings word now would act under it ("di" frees the memory buffer
        // it is about to play from). How its open ends decides the set.
        while (thread_still_opening())
            sleep_ms(2);
        if (is_playing())
            run_transport_command(word);
        else
            run_settings_command(word);
        std::fflush(stdout);
    }
}

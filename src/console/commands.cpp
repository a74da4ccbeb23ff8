#include "console/commands.hpp"

#include <cstdio>
#include <iostream>

#include "console/command_words.hpp"
#include "console/display.hpp"
#include "console/settings_commands.hpp"
#include "core/clock.hpp"
#include "core/player_state.hpp"
#include "input/ffmpeg_input.hpp"
#include "library/browser.hpp"
#include "playback/transport.hpp"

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

namespace {

void print_prompt()
{
    std::printf("\n> ");
    std::fflush(stdout);
}

bool is_letter_command(const std::string& word, char lower)
{
    return word.size() == 1 && (word[0] == lower || word[0] == lower - 'a' + 'A');
}

void run_seek(const std::string& word)
{
    const seek_word_t seek = parse_seek_word(word);
    if (!seek.valid)
        return;
    const int64_t target = seek_target_s(seek, elapsed_ms());
    if (!seek_in_range(target, player.track_length_s))
        return;
    if (request_seek(target) && seek.direction != 0)
        show_time();
}

void run_cue_jump(const std::string& word)
{
    const bool relative = word.size() >= 2 && (word[1] == '+' || word[1] == '-');
    cue_track_jump(cue_jump_track(word, relative ? current_cue_track() : 0));
}

void show_file_info_again()
{
    ffmpeg_refresh_title();
    show_file_info();
}

// The one-letter words of the transport set (either case), tried in this
// order; "s" and "i" leave the prompt to the loop and to the file
// information.
struct transport_command {
    char letter;
    void (*run)();
    bool prompt_after;
};

constexpr transport_command transport_commands[] = {
    {'s', request_stop, false},    {'p', play_previous, true},  {'n', play_next, true},
    {'b', toggle_pause, true},     {'t', show_time, true},      {'h', show_short_help, true},
    {'c', show_cue_info, true},    {'i', show_file_info_again, false},
};

}  // namespace

void run_transport_command(const std::string& word)
{
    if (!word.empty() && word[0] == '.') {
        run_cue_jump(word);
        print_prompt();
        return;
    }
    for (const transport_command& c : transport_commands) {
        if (is_letter_command(word, c.letter)) {
            c.run();
            if (c.prompt_after)
                print_prompt();
            return;
        }
    }
    run_seek(word);
    print_prompt();
}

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

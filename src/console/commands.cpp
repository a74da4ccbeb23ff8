// Reading the console's words, and the set that applies while a playback
// thread plays.
#include "console/commands.hpp"

#include <cstdio>
#include <iostream>
#include <vector>

#include "console/command_words.hpp"
#include "console/console_plan.hpp"
#include "console/display.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "core/position.hpp"
#include "library/cue_sheet.hpp"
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

// A live stream has no length to seek in; asking the thread would only
// stall its connection while FFmpeg tries.
bool refused_as_live()
{
    if (!player.stream_live)
        return false;
    std::printf("\nNo seeking in a live stream\n");
    return true;
}

void run_seek(const std::string& word)
{
    const seek_word_t seek = parse_seek_word(word);
    if (!seek.valid || refused_as_live())
        return;
    if (request_seek(console_session(), seek_target_s(seek, elapsed_ms()), start_loading_current) &&
        seek.direction != 0)
        show_time();
}

void run_cue_jump(const std::string& word)
{
    if (refused_as_live())
        return;
    const std::vector<int64_t>& starts = cue_sheet.cue_track_starts;
    const bool relative = word.size() >= 2 && (word[1] == '+' || word[1] == '-');
    const int track = cue_jump_track(word, relative ? current_cue_track(starts, elapsed_ms()) : 0);
    if (track >= 1 && size_t(track) <= starts.size())
        jump_to(console_session(), starts[size_t(track) - 1] * ticks_per_cue_frame, start_loading_current);
}

void show_file_info_again()
{
    refresh_input_title();
    show_file_info();
}

// "n" and "p": playback stops and, when the play list has the neighbour,
// starts again there (the thread sets the clock when the file starts).
void play_neighbour(int step)
{
    if (!is_playing())
        return;
    if (move_in_playlist(console_session(), step))
        start_loading_current();
}

void play_next() { play_neighbour(1); }
void play_previous() { play_neighbour(-1); }
void stop() { request_stop(console_session()); }
void pause_or_resume() { toggle_pause(console_session()); }

// The one-letter words of the transport set (either case), tried in this
// order; "s" and "i" leave the prompt to the loop and to the file
// information.
struct transport_command {
    char letter;
    void (*run)();
    bool prompt_after;
};

constexpr transport_command transport_commands[] = {
    {'s', stop, false},    {'p', play_previous, true},  {'n', play_next, true},
    {'b', pause_or_resume, true},     {'t', show_time, true},      {'h', show_short_help, true},
    {'c', show_cue_info, true},    {'i', show_file_info_again, false}, {'d', show_device_status, true},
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

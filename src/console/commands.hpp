#pragma once
// The words typed at the console: reading them, and the set that applies
// while a playback thread plays.
#include <istream>
#include <string>

// Reads the next command word: a bare line end repeats the last word ("0"
// when there is none). Returns false at the end of input.
bool read_command_word(std::istream& in, std::string& last_command, std::string& word);

// One word of the set that applies while a playback thread plays.
void run_transport_command(const std::string& word);

#pragma once
// `tessaly --send` and `tessaly --status`: the other end of the running
// player's control socket. Each returns the exit status: 0, or 1 with the
// reason on standard error ("No player is running" where none listens).
#include <string>
#include <vector>

int send_words(const std::vector<std::string>& words);
int print_status();

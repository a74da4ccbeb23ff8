#pragma once
// The whole program: start-up, then the console loop or the detached play
// (or one of the command line's other forms). `version` is what --version
// says after the name.
int run_player(int argc, char** argv, const char* version);

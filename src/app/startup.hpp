#pragma once
// The whole program: start-up, then the console loop or the detached play.
int run_player(int argc, char** argv);

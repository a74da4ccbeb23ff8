#pragma once
// The console loop; returns on "x", "X" or the end of standard input.
void command_loop();

#pragma once
// What the application connects before anything plays: the three input
// backends, and the console as the listener of the engine's events.
void wire_player();

#pragma once
// Text from outside the player (tags, station titles, cue sheets, file and
// directory names, device names, decoders' messages) on its way to the
// terminal. A terminal acts on control characters: ESC starts sequences that
// clear the screen, move the cursor or set the window title, and in 8-bit
// terminals the C1 bytes do the same alone. None of them may reach it from
// such text.
#include <string>
#include <string_view>

// The text with every C0 control character (U+0000..U+001F), DEL (U+007F)
// and C1 control character (U+0080..U+009F, as UTF-8 or as a lone byte of
// text that is not UTF-8) replaced by '?'. Everything else is kept byte for
// byte, text that is not UTF-8 included.
std::string printable(std::string_view text);

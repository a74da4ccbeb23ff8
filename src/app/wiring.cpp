#include "app/wiring.hpp"

#include "console/console_events.hpp"
#include "core/input_backend.hpp"
#include "core/player_events.hpp"
#include "input/wavpack_input.hpp"
#include "sacd/dsd_backend.hpp"

void wire_player(const backend_entry_t& ffmpeg)
{
    register_backend(backend_kind::ffmpeg, ffmpeg);
    register_backend(backend_kind::wavpack, wavpack_backend);
    register_backend(backend_kind::dsd, dsd_backend);
    static console_events console;
    install_events(&console);
}

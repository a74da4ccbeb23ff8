// The test programs that reach above the leaf subsystems run with the player
// wired as the application wires it: its input sources handed to the console
// (console_inputs()) and the console listening to the engine's events. They
// link FFmpeg, where the player loads it as a module.
#include <gtest/gtest.h>

#include "app/wiring.hpp"
#include "ffmpeg/ffmpeg_input.hpp"

namespace {

struct wired_player : ::testing::Environment {
    void SetUp() override
    {
        ffmpeg_init();
        static ffmpeg_source ffmpeg;
        wire_player(ffmpeg);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new wired_player);

}  // namespace

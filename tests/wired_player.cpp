// The test programs that reach above the leaf subsystems run with the player
// wired as the application wires it: the three backends registered and the
// console listening to the engine's events.
#include <gtest/gtest.h>

#include "app/wiring.hpp"

namespace {

struct wired_player : ::testing::Environment {
    void SetUp() override { wire_player(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new wired_player);

}  // namespace

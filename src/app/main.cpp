// The player's entry point.
#include "app/startup.hpp"
#include "version_text.hpp"

int main(int argc, char** argv)
{
    return run_player(argc, argv, tessaly_version_text);
}

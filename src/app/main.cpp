// The player's entry point.
#include "app/startup.hpp"

int main(int argc, char** argv)
{
    return run_player(argc, argv);
}

// Full Memory's music in memory, and its release.
#include "playback/loaded_music.hpp"

#include "playback/large_block.hpp"

loaded_music& music_in_memory()
{
    static loaded_music music;
    return music;
}

void forget_loaded_data()
{
    loaded_music& m = music_in_memory();
    release_large_block(m.block);
    m = loaded_music{};
}

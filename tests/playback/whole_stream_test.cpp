// Streams whose container announces no length, or a wrong one: the
// decoder's end is the end, in both memory modes, through the real binary.
#include <gtest/gtest.h>

#include "core/media_input.hpp"
#include "core/settings.hpp"
#include "reference_packing.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/sink_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

struct estimated_case {
    const char* name;
    const char* make;     // shell command writing $OUT
    const char* decoded;  // the ffmpeg tool's sample format for the reference
    int kind;             // how the player is handed the samples
};

}  // namespace

TEST(WholeStream, LengthThatIsAnEstimateNeverCutsTheAudio)
{
    const estimated_case cases[] = {
        // FLAC written to a pipe: STREAMINFO holds no sample count.
        {"piped.flac",
         "ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=6' -ac 2 -f wav - | "
         "ffmpeg -v error -nostdin -i - -c:a flac -sample_fmt s16 -f flac - > \"$OUT\"",
         "s16le", sample_kind_s16},
        // VBR MP3 without a Xing/Info header, loud first second: the length
        // FFmpeg guesses from the first frames' bit rate is too short.
        {"vbr.mp3",
         "ffmpeg -v error -nostdin -f lavfi -i \"aevalsrc=exprs='if(lt(t,1),0.9,0.01)*sin(2*PI*440*t)':s=44100:d=12\" "
         "-ac 2 -c:a libmp3lame -q:a 5 -write_xing 0 -y \"$OUT\"",
         "f32le", sample_kind_float},
    };
    for (const estimated_case& c : cases) {
        temp_dir dir;
        const std::string file = dir / c.name;
        ASSERT_EQ(run_command("OUT=" + shell_quote(file) + "; " + c.make), 0) << c.make;
        const bytes_t expected = reference_device_bytes(32, c.kind, ffmpeg_decode(file, c.decoded));
        for (int direct : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (direct ? " in Direct Input" : " in Full Memory"));
            temp_dir work;
            settings_t s = device_like_settings(direct);
            write_player_settings(work.path(), s);
            player_run_options o;
            o.workdir = work.path();
            o.args = {file};
            ASSERT_EQ(run_player_binary(o).exit_status, 0);
            const bytes_t sink = quiet_sink_bytes(work.path(), 1000, 60000);
            EXPECT_TRUE(sink == expected) << sink.size() << " bytes against " << expected.size();
        }
    }
}

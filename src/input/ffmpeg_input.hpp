#pragma once

// One-time FFmpeg set-up at start-up: logging silenced.
void ffmpeg_init();

// "i" on a radio stream: reads the stream title again into title_line.
void ffmpeg_refresh_title();

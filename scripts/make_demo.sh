#!/usr/bin/env bash
# A few seconds of music to try the player with, made once.
set -euo pipefail
demo="$1"
music="$demo/music"
[ -f "$music/.made" ] && exit 0
mkdir -p "$music"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=440:duration=4" -ac 2 -ar 44100 -sample_fmt s16 "$music/01 A440.flac"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=660:duration=4" -ac 2 -ar 96000 -c:a pcm_s24le "$music/02 E660.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=550:duration=6" -ac 2 -ar 44100 "$music/03 Album.flac"
cat > "$music/03 Album.cue" <<CUE
PERFORMER "Demo Ensemble"
TITLE "Demo Album"
REM DATE 2026
FILE "03 Album.flac" WAVE
  TRACK 01 AUDIO
    TITLE "First"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Second"
    INDEX 01 00:03:00
CUE
touch "$music/.made"

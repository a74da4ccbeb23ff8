#!/usr/bin/env bash
# A demo library to try the player with, made once: tracks of about 30 s in
# each kind the player reads (FLAC, WAV, DSF, WavPack) and an album of two
# tracks with its cue sheet, long enough to seek, pause and stop in.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
demo="$1"
music="$demo/music"
version=2
[ -f "$music/.made-$version" ] && exit 0
rm -rf "$music"
mkdir -p "$music"
tone() {  # frequency seconds
  printf 'sine=frequency=%s:sample_rate=%s:duration=%s' "$1" "${3:-44100}" "$2"
}
ffmpeg -v error -nostdin -y -f lavfi -i "$(tone 440 30)" -ac 2 -sample_fmt s16 "$music/01 Tone A440.flac"
ffmpeg -v error -nostdin -y -f lavfi -i "$(tone 660 30 96000)" -ac 2 -c:a pcm_s24le "$music/02 Tone E660 96k.wav"
ffmpeg -v error -nostdin -y -f lavfi -i "$(tone 550 30)" -f lavfi -i "$(tone 825 30)" \
  -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1" -ac 2 -sample_fmt s16 "$music/03 Album.flac"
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
    INDEX 01 00:30:00
CUE
python3 "$top/tools/make_demo_dsf.py" "$music/04 Tone 588 DSD64.dsf" 30 588
wav="$(mktemp --suffix=.wav)"
trap 'rm -f "$wav"' EXIT
ffmpeg -v error -nostdin -y -f lavfi -i "$(tone 495 30 48000)" -ac 2 -sample_fmt s16 "$wav"
wavpack -q -y "$wav" -o "$music/05 Tone 495 WavPack.wv"
touch "$music/.made-$version"

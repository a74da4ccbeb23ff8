#!/usr/bin/env bash
# Set-up, a build of the player alone, and the player. Without a sound card
# the unchanged player plays at real pace to the clocked test device (a
# stand-in DAC that takes every format the player sends) in a small demo
# library made once under demo/music.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
# Only the player and the stand-in device: the tests are scripts/test.sh's.
ninja -C "$top/build" tessaly tessaly_clocked_device | grep -v '^ninja: no work to do' || true

if [ -d /dev/snd ] && ls /dev/snd/pcm* >/dev/null 2>&1; then
  exec "$top/build/src/tessaly" "$@"
fi

demo="$top/demo"
"$top/scripts/make_demo.sh" "$demo"
# No "file" entry: the device records nothing, which a demo of minutes would
# otherwise fill the disk with (add file "<path>" to keep what it played).
cat > "$demo/alsa-demo.conf" <<CONF
pcm_type.clocked { lib "$top/build/tests/libtessaly_clocked_device.so" }
pcm.!default { type clocked profile "any" }
CONF
cd "$demo"
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$demo/alsa-demo.conf"
if [ ! -f config.dat ]; then
  # The stand-in offers buffers of up to 64 MiB; give the demo the geometry
  # of an ordinary DAC (50 ms periods, 500 ms buffer). This first run also
  # leaves path.txt at the demo library, where the player then starts.
  printf 'pt50000\nbt500000\nx\n' | "$top/build/src/tessaly" "$demo/music" >/dev/null 2>&1
fi
echo "No sound card here: the demo plays at real pace to a silent stand-in DAC."
# Two lines on how to play, seek, pause and stop, under the first listing
# (the start-up text fills a 24-line terminal).
export TESSALY_HINT=1
exec "$top/build/src/tessaly" "$@"

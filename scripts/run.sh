#!/usr/bin/env bash
# Set-up, build, and start the player. Without a sound card the unchanged
# player is pointed at a file sink and a small generated demo library.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"

if [ -d /dev/snd ] && ls /dev/snd/pcm* >/dev/null 2>&1; then
  exec "$top/build/src/tessaly" "$@"
fi

demo="$top/demo"
"$top/scripts/make_demo.sh" "$demo"
cat > "$demo/alsa-demo.conf" <<CONF
pcm.!default { type file slave.pcm "null" file "$demo/sink/out" format "raw" truncate false }
CONF
mkdir -p "$demo/sink"
echo "No sound card here: playing into files under $demo/sink (raw device bytes, one file per device set-up)."
cd "$demo"
[ -f path.txt ] || printf '%s' "$demo/music" > path.txt
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$demo/alsa-demo.conf"
if [ ! -f config.dat ]; then
  # The file sink offers buffers of hundreds of millions of frames; give the
  # demo an ordinary device geometry (10 ms periods, 100 ms buffer).
  printf 'pt10000\nbt100000\nx\n' | "$top/build/src/tessaly" >/dev/null 2>&1
fi
exec "$top/build/src/tessaly" "$@"

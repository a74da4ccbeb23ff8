#!/usr/bin/env bash
# Builds the Debian package of the player in build-package/: an optimised
# build without the tests, packaged with CPack under /usr (the player, its
# FFmpeg module, the manual page), its dependencies found
# by dpkg-shlibdeps from what the two link. Prints the package's path.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
dir="$top/build-package"
# Configured for /usr, so the module goes where Debian puts a program's own
# modules, /usr/lib/<architecture>/tessaly.
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
ninja -C "$dir" >&2
rm -f "$dir"/tessaly_*.deb
(cd "$dir" && cpack -G DEB >&2)
package="$(ls "$dir"/tessaly_*.deb)"
echo "$package"
echo "Install it with: apt install $package" >&2

#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root) and
# configures ./build; scripts/run.sh and scripts/test.sh build what each
# needs. Safe to run again: installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  libasound2-dev libavformat-dev libavcodec-dev libavutil-dev libwavpack-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg sox wavpack alsa-utils python3 python3-numpy python3-scipy
  ca-certificates openssl
  clang libclang-rt-14-dev
  libjmac-java default-jre-headless
  dpkg-dev file groff-base  # the package's dependencies (dpkg-shlibdeps); the manual page's test
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need. Idempotent and non-interactive.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake pkg-config ninja-build ccache mold
  juce-modules-source juce-tools
  libfftw3-dev
  libflac-dev libvorbis-dev libogg-dev libmpg123-dev zlib1g-dev libpng-dev libjpeg-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
  libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev libgtk-3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  x11-apps x11-utils imagemagick xdotool
  flac vorbis-tools lame sox mpg123
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

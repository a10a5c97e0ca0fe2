#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root), only when some are missing.
set -euo pipefail
packages=(build-essential cmake clang-16 libclang-rt-16-dev libexpat1-dev pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
          juce-modules-source-data libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
          libx11-dev libxext-dev fonts-dejavu-core libsndfile1-dev libsoxr-dev xvfb xdotool libcli11-dev
          # Not for the build: it makes the speech file of the README's real-material example.
          espeak-ng)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

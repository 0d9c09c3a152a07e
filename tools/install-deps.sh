#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing, so a
# machine that has them all pays nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config python3
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libpcre3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev tcl tcl8.6-dev zip unzip openssl
  unicode-data locales tzdata
  libcairo2-dev libpango1.0-dev libfontconfig1-dev libfreetype-dev fonts-dejavu-core
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxinerama-dev libxkbcommon-dev liblcms2-dev xvfb x11-apps x11-xkb-utils
  libxrender-dev libxcursor-dev x11-utils
  # Sound output, and the converter the audio benchmark runs beside.
  libasound2-dev sox
  uim-xim uim-latin
  # Image fixtures and the peers of the image benchmarks.
  imagemagick netpbm libjpeg-turbo-progs gifsicle poppler-utils
  # The text widget the field chunk benchmark runs beside.
  tk8.6
  # MacBinary and BinHex forms of the HyperCard fixtures, and the BinHex benchmark's peer.
  macutils
)
# `make fuzz` needs clang with its fuzzer runtime as well.
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The input-method tests compose through uim's XIM server, which takes
# clients of the locales it names only.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  $sudo localedef -i en_US -f UTF-8 en_US.UTF-8 || true
fi

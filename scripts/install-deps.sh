#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
# Further package names given as arguments are installed too (scripts/run.sh: the help viewer).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev
  clang libclang-rt-dev clang-format clang-tidy
  xvfb xauth poppler-utils fonts-dejavu-core fonts-liberation2
  openbox x11-apps imagemagick libxcb1-dev xdotool
  python3 python3-xlrd python3-openpyxl
  liborcus-dev libxlsxwriter-dev
  fp-utils-3.2.2 desktop-file-utils
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

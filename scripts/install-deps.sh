#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and non-interactive; the only place that lists the packages.
set -euo pipefail

packages=(
  g++ cmake pkg-config make clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qt6-qpa-plugins
  libxlsxwriter-dev zlib1g-dev libsodium-dev libsqlite3-dev sqlite3
  mdbtools-dev libmdb3
  postgresql-15 postgresql-client-15 libpq-dev postgresql-plpython3-15 python3-nacl
  fonts-dejavu-core xvfb xauth openbox x11-utils xdotool python3-openpyxl xdg-utils
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  desktop-file-utils appstream libreoffice-calc-nogui poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

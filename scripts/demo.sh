#!/usr/bin/env bash
# Sets everything up, makes a demo database in demo/ when there is none, and starts the program there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target library library-db
mkdir -p "$root/demo"
cd "$root/demo"
if [ ! -f "Библиотека.mdb" ]; then
  # The passwords are shown once and stored only hashed; note them down.
  "$build/library-db" create --demo "Библиотека.mdb"
else
  echo "Using the demo database in $root/demo (remove that folder for a new one with new passwords)."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$build/library"
fi
exec "$build/library"

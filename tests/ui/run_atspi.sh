#!/bin/sh
# Runs COMMAND... as a screen reader meets the program: on a virtual X display of its own
# (Xvfb picks a free one, so runs side by side do not collide) and inside a D-Bus session
# of its own, where the accessibility bus starts when first asked for.
#   run_atspi.sh COMMAND [ARGUMENTS...]
set -eu
if [ -z "${LIBRARY_ATSPI_SESSION:-}" ]; then
  LIBRARY_ATSPI_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
dir=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$dir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
"$@"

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
# The test's own status is the script's: a helper already gone when it is stopped (under
# `set -e` a failed kill would end the script with status 1) changes nothing.
trap 'status=$?; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"; exit $status' EXIT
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
# A runtime folder of its own: the bus's socket lives there, apart from any other run's.
mkdir -m 700 "$dir/runtime"
XDG_RUNTIME_DIR="$dir/runtime"
export XDG_RUNTIME_DIR
# The accessibility bus is started here and waited for, rather than on first demand: on a
# loaded machine an on-demand start can miss a client's registration.
launcher=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$l" ] && launcher="$l" && break
done
if [ -n "$launcher" ]; then
  "$launcher" --launch-immediately >"$dir/bus.log" 2>&1 &
  bus=$!
  trap 'status=$?; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; kill "$bus" 2>/dev/null || true; rm -rf "$dir"; exit $status' EXIT
  tries=0
  until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      echo "the accessibility bus did not start:" >&2
      cat "$dir/bus.log" >&2
      exit 1
    fi
    sleep 0.1
  done
fi
"$@"

#!/usr/bin/env bash
# run_under_window_manager.sh WM PROGRAM [ARGS...]: starts the window manager WM on the
# current X display, waits until it manages the screen, runs PROGRAM with the xcb platform
# and stops the window manager again. Meant to run inside xvfb-run.
set -u
wm="$1"
shift
"$wm" >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
sleep 0.5 # let it finish taking over the screen
QT_QPA_PLATFORM=xcb "$@"

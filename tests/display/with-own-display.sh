#!/bin/bash
# Runs a command on an X server of its own. The server picks its own display number and tells it
# (-displayfd), so runs started at the same moment never pick one number and share a server, as
# `xvfb-run -a`, which guesses a free number from lock files, can.
set -euo pipefail

server=""
fifo_dir=$(mktemp -d)
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$fifo_dir/display" &
server=$!
if ! read -r -t 30 number <"$fifo_dir/display"; then
  echo "with-own-display: the X server did not start within 30 s" >&2
  exit 1
fi
DISPLAY=":$number" "$@"

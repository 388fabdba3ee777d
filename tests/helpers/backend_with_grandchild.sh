#!/bin/sh
# Starts a child of its own that ignores the end of stdin and the polite signals, notes its pid in
# $TLX_LOG_DIR/grandchild.pid, reports its port and leaves when its stdin closes (with
# STUBBORN=1 it ignores that too, and says so a second later on stderr, which is the log itself:
# stdout ends with the shell).
sh -c 'trap "" HUP INT TERM; exec sleep 600' </dev/null >/dev/null 2>&1 &
echo $! > "$TLX_LOG_DIR/grandchild.pid"
echo "TLX_READY port=8765"
cat >/dev/null
if [ "$STUBBORN" = 1 ]; then
  trap "" HUP INT TERM
  sleep 1
  echo "still running a second after stdin closed" >&2
  exec sleep 600
fi

#!/bin/sh
# Reports its port but ignores the end of its stdin (and polite signals). A second after its stdin
# closes it says it is still there, which only a shell that grants the grace period gets to log.
trap '' HUP INT TERM
echo "TLX_READY port=8765"
while read -r _; do :; done
sleep 1
echo "still running a second after stdin closed"
exec sleep 600

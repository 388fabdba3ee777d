#!/bin/sh
# Reports its port but ignores the end of its stdin (and polite signals).
trap '' HUP INT TERM
echo "TLX_READY port=8765"
exec sleep 600

#!/bin/sh
# A backend that keeps the contract: reports its port, then ends when its stdin closes.
echo "starting on stdout"
echo "warning on stderr" >&2
echo "TLX_READY port=8765"
echo "TLX_READY port=9999"
while read -r _; do :; done
echo "stdin closed, leaving"
exit 0

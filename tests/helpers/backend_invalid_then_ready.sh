#!/bin/sh
# A line that is not UTF-8 comes before the readiness line.
printf 'bad \377 byte\n'
echo "TLX_READY port=8765"
while read -r _; do :; done

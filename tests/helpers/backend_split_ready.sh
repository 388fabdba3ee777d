#!/bin/sh
# The readiness line arrives in two writes, the second ending in CR LF.
printf 'TLX_READY po'
sleep 0.2
printf 'rt=8765\r\n'
while read -r _; do :; done

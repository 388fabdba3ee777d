#!/bin/sh
# Writes 3 MiB without a line feed, then ends that line and reports its port; with
# LONG_LINE=never-ends in its environment it exits with status 5 while the line is still open.
head -c 3145728 /dev/zero | tr '\0' y
[ "$LONG_LINE" = "never-ends" ] && exit 5
printf '\nTLX_READY port=8765\n'
while read -r _; do :; done

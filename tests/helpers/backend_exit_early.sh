#!/bin/sh
# Fails during start-up after some output: exit code 3, no readiness line.
echo "err: failing soon" >&2
i=1
while [ "$i" -le 15 ]; do
  echo "line $i"
  i=$((i + 1))
done
exit 3

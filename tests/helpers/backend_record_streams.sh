#!/bin/sh
# Writes down what its standard input, output and error are (the shell's own, read from outside
# it, so that no redirection of the reading command gets in the way), then keeps the contract.
in=$(readlink "/proc/$$/fd/0")
out=$(readlink "/proc/$$/fd/1")
err=$(readlink "/proc/$$/fd/2")
printf '%s\n%s\n%s\n' "$in" "$out" "$err" > "$TLX_LOG_DIR/seen_streams"
echo "TLX_READY port=8765"
while read -r _; do :; done

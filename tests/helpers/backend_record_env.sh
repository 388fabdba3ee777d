#!/bin/sh
# Writes down the environment, working folder and open descriptors it was started with, then
# keeps the contract.
env > "$TLX_LOG_DIR/seen_env"
pwd -P > "$TLX_LOG_DIR/seen_cwd"
# ls's own listing handle is 3; anything past it was inherited.
ls /proc/self/fd | sort -n | tr '\n' ' ' > "$TLX_LOG_DIR/seen_fds"
echo "TLX_READY port=8765"
while read -r _; do :; done

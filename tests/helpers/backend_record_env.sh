#!/bin/sh
# Writes down the environment and working folder it was started with, then keeps the contract.
env > "$TLX_LOG_DIR/seen_env"
pwd -P > "$TLX_LOG_DIR/seen_cwd"
echo "TLX_READY port=8765"
while read -r _; do :; done

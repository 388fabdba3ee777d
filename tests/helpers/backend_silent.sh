#!/bin/sh
# Never reports a port; keeps the rest of the contract.
echo "no port yet"
while read -r _; do :; done

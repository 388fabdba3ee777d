#!/bin/sh
# Ends with status 0 before it ever reports a port.
echo "leaving at once"
exit 0

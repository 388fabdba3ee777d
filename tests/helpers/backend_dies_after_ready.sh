#!/bin/sh
# Reports its port, says one more line and dies of SIGKILL while the shell relies on it.
echo "TLX_READY port=8765"
echo "serving"
sleep 0.2
echo "about to crash"
kill -9 $$

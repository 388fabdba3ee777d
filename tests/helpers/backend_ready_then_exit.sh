#!/bin/sh
# Reports its port and ends straight away.
echo "TLX_READY port=8765"
exit 0

#!/bin/sh
# Lines that look like a readiness line but are not one; each is an ordinary line to log. Then it
# fails, so the launch reports the exit instead of a port.
printf '%s\n' \
  'TLX_READY port=' \
  'TLX_READY port=65536' \
  'TLX_READY port=-1' \
  'TLX_READY port=12a' \
  'TLX_READY port=1 2' \
  'TLX_READY port=++1' \
  'TLX_READY port=0x1f' \
  ' TLX_READY port=8765' \
  'tlx_ready port=8765' \
  'TLX_READY  port=8765' \
  'TLX_READY port:8765' \
  'TLX_READY port=٨٧٦٥' \
  'xTLX_READY port=8765'
exit 4

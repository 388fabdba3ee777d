#!/usr/bin/env python3
# Floods its standard output while starting: 200 MB of numbered lines (or FLOOD_LINES lines of 100
# bytes) in large writes, then its readiness line, then keeps the contract. The shell must log
# every line without holding them.
import os

LINES = int(os.environ.get("FLOOD_LINES", "2000000"))
BATCH = 20_000


def write_all(data):
    view = memoryview(data)
    while view:
        view = view[os.write(1, view):]


for start in range(0, LINES, BATCH):
    end = min(start + BATCH, LINES)
    write_all(b"".join(b"flood %09d %s\n" % (i, b"x" * 83) for i in range(start, end)))
write_all(b"TLX_READY port=8765\n")
while os.read(0, 65536):
    pass
os._exit(0)

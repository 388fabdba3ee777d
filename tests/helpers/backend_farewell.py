#!/usr/bin/env python3
# Keeps the contract, but says a lot on its way out: most of a pipe-full, written at once
# after its stdin closes, and then it ends without waiting for anyone to read it.
import os

os.write(1, b"TLX_READY port=8765\n")
while os.read(0, 65536):
    pass
farewell = b"".join(b"farewell line %d\n" % i for i in range(40000))
view = memoryview(farewell)
while view:
    view = view[os.write(1, view):]
os._exit(0)

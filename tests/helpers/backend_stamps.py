#!/usr/bin/env python3
# A backend that notes, on the monotonic clock, when it printed its readiness line and when it
# started to exit after its stdin closed; the benchmark compares the shell's reaction with these.
import os
import sys
import time

log_dir = os.environ["TLX_LOG_DIR"]
ready_at = time.monotonic_ns()
os.write(1, b"TLX_READY port=8765\n")
with open(os.path.join(log_dir, "ready_stamp"), "w") as f:
    f.write(str(ready_at))
while os.read(0, 65536):
    pass
with open(os.path.join(log_dir, "exit_stamp"), "w") as f:
    f.write(str(time.monotonic_ns()))
os._exit(0)

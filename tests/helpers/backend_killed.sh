#!/bin/sh
# Dies of SIGKILL before its readiness line.
echo "about to die"
kill -9 $$

#!/bin/sh
# Runs a Windows test program under Wine for ctest: sh run-under-wine.sh WINE PROGRAM [ARGUMENTS].
#
# Wine hands every process it starts the Unix stderr of the process that started it, whatever
# Win32 handles that process was given. The console host Wine starts for a console child (the
# backend, which gets a console of its own so that its console tools open none) thus holds the
# output pipe ctest reads, and Wine's console host does not always end with the last process of
# its console: ctest, which waits for the end of that pipe, then waits until the test's time-out.
# Nothing Win32 can reach that descriptor, so Wine writes to a file of its own instead, and tail
# forwards it to ctest as it grows (a hung test's output is still seen) until the test program
# ends. The file is unlinked at once: whatever outlives the test keeps only that file open, and
# nothing is left behind.
set -e
wine=$1
shift
# Wine now and then fails to start a program at all (no output, status 1). For a test that is one
# failure, which scripts/test runs again; but a listing of a program's tests that fails so ends
# the whole ctest run. A listing starts no console child: it runs plainly, up to three times.
case " $* " in
  *" --gtest_list_tests "*)
    listing=$(mktemp "${TMPDIR:-/tmp}/orivane-wine-list.XXXXXX")
    for attempt in 1 2 3; do
      if "$wine" "$@" >"$listing" 2>&1 && [ -s "$listing" ]; then
        cat "$listing"
        rm -f "$listing"
        exit 0
      fi
    done
    cat "$listing"
    rm -f "$listing"
    exit 1
    ;;
esac
output=$(mktemp "${TMPDIR:-/tmp}/orivane-wine-test.XXXXXX")
exec 3>"$output" 4<"$output"
rm -f "$output"
# This shell's process becomes the test program's (exec below): ctest's time-out ends the test
# program itself, and tail ends with it, after the last of its output.
tail -c +1 -f -s 0.02 --pid=$$ <&4 &
exec 4<&-
exec "$wine" "$@" >&3 2>&3 3>&-

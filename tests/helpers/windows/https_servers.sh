#!/bin/sh
# Starts (or stops) the two local HTTPS servers of the Windows HTTP tests, each in its own folder
# under DIR: "trusted", whose CA the tests add to the Wine prefix's Root store, and "untrusted",
# whose CA nobody trusts. "trusted" also serves a manifest and an installer signed with a
# throw-away minisign key.
#   https_servers.sh start|stop DIR
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
action=$1
dir=$2
if [ "$action" = stop ]; then
  for name in trusted untrusted; do
    [ -f "$dir/$name/pid" ] && kill "$(cat "$dir/$name/pid")" 2>/dev/null || true
  done
  exit 0
fi
rm -rf "$dir"
for name in trusted untrusted; do
  mkdir -p "$dir/$name/www"
done
www="$dir/trusted/www"
printf '{"version":"0.2.7","notes":"ملاحظات","platforms":{}}\n' > "$www/latest.json"
head -c 300000 /dev/urandom > "$www/installer.exe"
minisign -G -W -p "$dir/trusted/release.pub" -s "$dir/trusted/release.key" >/dev/null
minisign -S -s "$dir/trusted/release.key" -m "$www/installer.exe" -t "version:0.2.7" >/dev/null
for name in trusted untrusted; do
  # Streams on /dev/null: a server holding ctest's pipe would keep the run from ending.
  setsid python3 "$here/update_server.py" "$dir/$name" </dev/null >/dev/null 2>&1 &
  echo $! > "$dir/$name/pid"
done
for name in trusted untrusted; do
  tries=0
  until [ -f "$dir/$name/port" ]; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && { echo "the $name server did not start" >&2; exit 1; }
    sleep 0.1
  done
done

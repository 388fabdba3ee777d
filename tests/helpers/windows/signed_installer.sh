#!/bin/sh
# Makes a stand-in executable installer (it begins with "MZ" like one, and is never run) signed
# for VERSION with a throw-away minisign key, on the build machine (minisign is Debian's), into
# FOLDER: installer.exe, installer.exe.minisig and the key's public half as the test build takes
# it (pubkey.b64). The secret key is deleted at once.
# Usage: signed_installer.sh FOLDER VERSION
set -eu
out=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
printf 'MZ a stand-in installer of %s, never run\n' "$version" > "$out/installer.exe"
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
rm -f "$out/installer.exe.minisig"
minisign -S -s "$work/release.key" -m "$out/installer.exe" -x "$out/installer.exe.minisig" \
  -t "version:$version" >/dev/null
base64 -w0 "$work/release.pub" > "$out/pubkey.b64"

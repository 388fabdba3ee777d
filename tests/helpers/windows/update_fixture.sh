#!/bin/sh
# Makes what the real-WebView2 battery's update case serves, on the build machine (openssl and
# minisign are Debian's), into FOLDER: a throw-away CA (ca.pem; its key is deleted at once), a
# certificate for localhost and 127.0.0.1 signed by it (server.pem, server.key), a stand-in
# installer signed for VERSION with a throw-away minisign key (installer.exe, installer.exe.minisig;
# the secret key is deleted at once) and that key's public half as the test build takes it
# (pubkey.b64). Nothing here is trusted outside the test: the test build is told of the CA and the
# key through its test seams.
# Usage: update_fixture.sh FOLDER VERSION
set -eu
out=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$out/ca.pem" -days 365 \
  -subj "/CN=Orivane battery CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$out/server.key" -out "$work/server.csr" \
  -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$out/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -CAserial "$work/ca.srl" -days 365 -extfile "$work/ext" -out "$out/server.pem" 2>/dev/null
printf 'a stand-in installer of %s, never run\n' "$version" > "$out/installer.exe"
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
rm -f "$out/installer.exe.minisig"
minisign -S -s "$work/release.key" -m "$out/installer.exe" -x "$out/installer.exe.minisig" \
  -t "version:$version" >/dev/null
base64 -w0 "$work/release.pub" > "$out/pubkey.b64"

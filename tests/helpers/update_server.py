#!/usr/bin/env python3
"""A scripted HTTPS update server on 127.0.0.1 for the update tests.

Usage: update_server.py WORKDIR

Makes a throw-away CA and a server certificate for 127.0.0.1 and localhost (WinHTTP asks by
name) in WORKDIR (ca.pem is the file a
client must trust), serves files from WORKDIR/www, and writes the port to WORKDIR/port once it
listens. The same paths are served over plain http on the port in WORKDIR/http_port. Every request is appended to WORKDIR/requests.log as "path<TAB>User-Agent<TAB>Accept".

Paths:
  /files/NAME    200 with the bytes of www/NAME
  /status/CODE   CODE with an empty body
  /stall/NAME    200 headers announcing a body, then silence until the client gives up
  /trickle/NAME  200 headers announcing a body, then one byte every half second for ever
  /endless       200 with no stated length and zero bytes sent as fast as the client takes them
  /held/NAME     like /files/NAME, but only after /release has been requested
  /release       lets every held request go on (not logged)
  /redirect?to=U 302 to U
  /serve/MODES/NAME
                 www/NAME with a strong ETag (from its bytes) and a Last-Modified date, answering
                 "Range: bytes=N-" with 206 and the rest while If-Range (when sent) still names
                 that ETag, else 200 with the whole file. MODES, comma-separated (any other word is
                 ignored, so that a test can make a path of its own):
                   slow     the body in 20 pieces, a tenth of a second apart
                   cut      the first answer without a range stops half way and the connection
                            closes
                   norange  ranges are ignored: always 200 with the whole file
                   tamper   the first byte of every rest is changed
                   paced    the body no faster than 32 MiB a second, in pieces of 1 MiB
                 Each answer is appended to WORKDIR/sent.log as
                 "path<TAB>Range or -<TAB>status<TAB>body bytes", before its body is sent.
"""
import hashlib
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time

WORKDIR = sys.argv[1]
WWW = os.path.join(WORKDIR, "www")
released = threading.Event()
log_lock = threading.Lock()
cut_paths = set()
etags = {}
PACED_BYTES_PER_S = 32 << 20


def etag_of(path, body):
    # Worked out once per version of a file, as a server with a cache would: hashing the whole
    # file on every answer would cost a resumed download as much as a whole one.
    info = os.stat(path)
    key = (path, info.st_mtime_ns, info.st_size)
    with log_lock:
        if key not in etags:
            etags[key] = '"%s"' % hashlib.sha256(body).hexdigest()[:32]
        return etags[key]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, cwd=WORKDIR,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Orivane Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(WORKDIR, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        line = "\t".join([self.path, self.headers.get("User-Agent", ""),
                          self.headers.get("Accept", "")])
        with log_lock, open(os.path.join(WORKDIR, "requests.log"), "a") as log:
            log.write(line + "\n")

    def send_bytes(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/release":
            released.set()
            self.send_bytes(200, b"")
            return
        self.record()
        kind, _, name = self.path.lstrip("/").partition("/")
        if self.path.startswith("/redirect?to="):
            self.send_response(302)
            self.send_header("Location", self.path[len("/redirect?to="):])
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
        elif kind == "status":
            self.send_bytes(int(name), b"")
        elif kind in ("files", "held"):
            if kind == "held":
                released.wait()
            path = os.path.join(WWW, os.path.basename(name))
            if not os.path.isfile(path):
                self.send_bytes(404, b"")
                return
            with open(path, "rb") as served:
                self.send_bytes(200, served.read())
        elif kind == "serve":
            self.serve(name)
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            # Silence until the client hangs up (a read then sees the end).
            self.connection.settimeout(None)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
        elif kind == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
        elif kind == "endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = bytes(65536)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
        else:
            self.send_bytes(404, b"")


    def note_sent(self, status, sent):
        line = "\t".join([self.path, self.headers.get("Range", "-"), str(status), str(sent)])
        with log_lock, open(os.path.join(WORKDIR, "sent.log"), "a") as log:
            log.write(line + "\n")

    def serve(self, rest):
        modes, _, name = rest.partition("/")
        modes = set(modes.split(","))
        path = os.path.join(WWW, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_bytes(404, b"")
            return
        with open(path, "rb") as served:
            body = served.read()
        etag = etag_of(path, body)
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        start = None
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and "norange" not in modes:
            if if_range is None or if_range == etag:
                start = int(wanted[len("bytes="):-1])
        if start is not None and start >= len(body):
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(body))
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.note_sent(416, 0)
            return
        status = 200 if start is None else 206
        part = body if start is None else body[start:]
        if start is not None and "tamper" in modes and part:
            part = bytes([part[0] ^ 0x01]) + part[1:]
        self.send_response(status)
        self.send_header("Content-Length", str(len(part)))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", "Wed, 01 May 2024 10:00:00 GMT")
        self.send_header("Accept-Ranges", "none" if "norange" in modes else "bytes")
        if start is not None:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if start is None and "cut" in modes:
            with log_lock:
                cut = self.path not in cut_paths
                cut_paths.add(self.path)
            if cut:
                part = part[:len(part) // 2]
        # Noted before the body goes: a client that has it all may look at once.
        self.note_sent(status, len(part))
        pieces = 20 if "slow" in modes else 1
        size = (len(part) + pieces - 1) // pieces or 1
        if "paced" in modes:
            size = 1 << 20
        began = time.monotonic()
        try:
            for offset in range(0, len(part), size):
                if offset and pieces > 1:
                    time.sleep(0.1)
                if "paced" in modes:
                    # No faster than PACED_BYTES_PER_S, like a line of that speed.
                    due = began + offset / PACED_BYTES_PER_S
                    time.sleep(max(0, due - time.monotonic()))
                self.wfile.write(part[offset:offset + size])
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True


def main():
    os.makedirs(WWW, exist_ok=True)
    make_certificates()
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    with open(os.path.join(WORKDIR, "http_port"), "w") as out:
        out.write(str(plain.server_address[1]))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(WORKDIR, "server.pem"),
                            os.path.join(WORKDIR, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(WORKDIR, "port")
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

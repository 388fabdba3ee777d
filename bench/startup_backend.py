#!/usr/bin/env python3
"""Backend for the start-up benchmark: meets the backend contract and serves a studio page whose
onload handler asks for /loaded; that request writes the CLOCK_MONOTONIC time in nanoseconds to
the file named by BENCH_STAMP_FILE (the clock is shared by every process of the machine). The time
of its readiness line and of the first request for the studio page go beside it, to
BENCH_STAMP_FILE.ready and BENCH_STAMP_FILE.studio."""

import hmac
import http.server
import os
import sys
import threading
import time
import urllib.parse

TOKEN = os.environ.get("TLX_TOKEN", "")
STAMP_FILE = os.environ["BENCH_STAMP_FILE"]
PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>studio</title></head>
<body><h1>studio</h1><script>
window.onload = () => fetch('/loaded', {cache: 'no-store'});
</script></body></html>"""


def write_stamp(path, stamp):
    with open(path + ".part", "w") as file:
        file.write(str(stamp))
    os.replace(path + ".part", path)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/html; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/loaded":
            write_stamp(STAMP_FILE, time.monotonic_ns())
            return self.answer(204, b"")
        if url.path == "/studio.html":
            if not os.path.exists(STAMP_FILE + ".studio"):
                write_stamp(STAMP_FILE + ".studio", time.monotonic_ns())
            given = urllib.parse.parse_qs(url.query).get("t", [""])[0]
            if TOKEN and hmac.compare_digest(given.encode(), TOKEN.encode()):
                return self.answer(200, PAGE)
            return self.answer(403, b"forbidden")
        return self.answer(404, b"not found", "text/plain")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    def stop_at_end_of_stdin():
        while sys.stdin.buffer.read(4096):
            pass
        server.shutdown()

    threading.Thread(target=stop_at_end_of_stdin, daemon=True).start()
    ready = time.monotonic_ns()
    print("TLX_READY port=%d" % server.server_address[1], flush=True)
    write_stamp(STAMP_FILE + ".ready", ready)
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()

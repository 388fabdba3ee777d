#!/usr/bin/env python3
# A stand-in for the backend in the end-to-end tests: serves the test pages of TLX_UI_DIR on
# 127.0.0.1, hands out /studio.html only with the launch token, prints the readiness line and
# exits when its stdin closes. Each start and stop is appended to $E2E_BACKEND_RECORD.
# The same pages are also served on 127.0.0.2 (same port), an address the shell treats as outside;
# every request that listener gets is appended to $E2E_OUTSIDE_REQUESTS ("GET /path", "POST /path"),
# so a test can tell whether the window itself reached out to an outside address.
# /redirect?to=URL answers 302 to URL. A second listener on 127.0.0.1, on another port, serves the
# same pages as another local program would; /second-port?to=PATH answers 302 to PATH there.
# /download?name=NAME answers a small attachment suggesting NAME. /sw.js is a service worker that
# answers every navigation in its scope with a page of its own. $E2E_BACKEND_PORT fixes the port.
import http.server
import os
import sys
import threading
import time
import urllib.parse

TOKEN = os.environ.get("TLX_TOKEN", "")
UI_DIR = os.environ.get("TLX_UI_DIR", "")
RECORD = os.environ.get("E2E_BACKEND_RECORD")
OUTSIDE_REQUESTS = os.environ.get("E2E_OUTSIDE_REQUESTS")
# Seconds to wait before the readiness line, as a slow backend would: the status page shows first.
READY_DELAY_S = float(os.environ.get("E2E_BACKEND_READY_DELAY", "0"))
# Seconds after the readiness line at which the backend exits with status 3, as one that crashes
# while the studio is shown; unset: it runs until its stdin closes.
EXIT_AFTER_READY_S = os.environ.get("E2E_BACKEND_EXIT_AFTER_READY")
SECOND_PORT = [0]


def append(path, line):
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(line + "\n")


def record(line):
    append(RECORD, line)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        if self.server.server_address[0] != "127.0.0.1":
            append(OUTSIDE_REQUESTS, "POST " + self.path)
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        name = url.path.lstrip("/")
        if self.server.server_address[0] != "127.0.0.1":
            append(OUTSIDE_REQUESTS, "GET " + self.path)
        if name == "redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", [""])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if name == "second-port":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d%s" % (SECOND_PORT[0],
                                                                    query.get("to", ["/"])[0]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if name == "download":
            body = b"downloaded from " + self.server.server_address[0].encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition",
                             'attachment; filename="%s"' % query.get("name", ["file"])[0])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if name == "studio.html" and query.get("t", [""])[0] != TOKEN:
            self.send_error(403, "wrong launch token")
            return
        if name == "sw.js":
            # A service worker that answers every navigation in its scope with its own page.
            body = (b"self.addEventListener('fetch', e => { if (e.request.mode === 'navigate') "
                    b"e.respondWith(new Response('<!doctype html><title>worker</title><script>"
                    b"window.orivaneProbe={loaded:true,worker:true};</script>', "
                    b"{headers: {'Content-Type': 'text/html'}})); });"
                    b"self.addEventListener('install', () => self.skipWaiting());"
                    b"self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));")
            self.send_response(200)
            self.send_header("Content-Type", "application/javascript")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if name not in ("studio.html", "frame.html", "other.html", "popup.html",
                        "download-frame.html"):
            self.send_error(404)
            return
        with open(os.path.join(UI_DIR, name), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", int(os.environ.get("E2E_BACKEND_PORT", "0"))), Handler)
    server.daemon_threads = True
    record("start pid=%d data=%s version=%s" % (os.getpid(), os.environ.get("TLX_DATA_DIR", ""),
                                                os.environ.get("TLX_VERSION", "")))
    port = server.server_address[1]
    outside = http.server.ThreadingHTTPServer(("127.0.0.2", port), Handler)
    outside.daemon_threads = True
    second = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    second.daemon_threads = True
    SECOND_PORT[0] = second.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Thread(target=outside.serve_forever, daemon=True).start()
    threading.Thread(target=second.serve_forever, daemon=True).start()
    print("serving the test pages", flush=True)
    time.sleep(READY_DELAY_S)
    print("TLX_READY port=%d" % server.server_address[1], flush=True)
    if EXIT_AFTER_READY_S:
        time.sleep(float(EXIT_AFTER_READY_S))
        print("about to fail", flush=True)
        record("exit pid=%d port=%d" % (os.getpid(), server.server_address[1]))
        os._exit(3)
    while sys.stdin.buffer.read(4096):
        pass
    # Shutting down takes a moment, as a real backend's does: a shell that does not wait for its
    # backend ends before this line is written.
    time.sleep(0.5)
    record("stop pid=%d" % os.getpid())
    server.shutdown()
    outside.shutdown()
    second.shutdown()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The update server of the real-WebView2 battery, on the Windows machine itself.

Usage: update_server.py FOLDER

Serves the files of FOLDER over HTTPS on 127.0.0.1 with FOLDER's server.pem and server.key (made
by update_fixture.sh on the build machine) and prints the port on a line of its own once it
listens. It serves until the test ends it.
"""
import http.server
import os
import ssl
import sys

FOLDER = sys.argv[1]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=FOLDER, **kwargs)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "server.pem"), os.path.join(FOLDER, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A small HTTPS server on 127.0.0.1 for tests of the program's HTTP requests.

  loopback_https_server.py make-certs DIR
      Writes two authorities and a server certificate signed by each, for
      127.0.0.1: ca.pem with server.pem/server.key, and other-ca.pem with
      other-server.pem/other-server.key.

  loopback_https_server.py serve --cert C --key K --log L --mode M [options]
      Serves until killed; prints its port on the first line of its output.
      Each request is appended to the log as one line of tab-separated
      fields (method, path, Content-Type, Content-Length, body) once its
      body has been read, before the answer.

Modes (the answer to every POST):
  reply          --status N with the bytes of --reply-file
  stall          200, a length of 1000 bytes, 10 bytes sent, then silence
  trickle        200, a length of 1000000 bytes, one byte every 50 ms
  large          200 with --size bytes
  redirect-http  302 to the same path over plain http
  redirect-https 307 to /final on this server, which answers as "reply"
"""

import argparse
import http.server
import os
import ssl
import subprocess
import sys
import time


def make_certs(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    for prefix in ("", "other-"):
        ca_key = os.path.join(folder, prefix + "ca.key")
        ca_pem = os.path.join(folder, prefix + "ca.pem")
        key = os.path.join(folder, prefix + "server.key")
        csr = os.path.join(folder, prefix + "server.csr")
        pem = os.path.join(folder, prefix + "server.pem")
        ext = os.path.join(folder, prefix + "server.ext")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Test authority " + prefix,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                "-out", pem, "-days", "2", "-extfile", ext)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        fields = [self.command, self.path, self.headers.get("Content-Type", ""),
                  self.headers.get("Content-Length", ""), body.decode("latin-1")]
        with open(self.server.options.log, "a") as f:
            f.write("\t".join(fields) + "\n")

    def send_head(self, status, length, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def reply(self):
        with open(self.server.options.reply_file, "rb") as f:
            data = f.read()
        self.send_head(self.server.options.status, len(data))
        self.wfile.write(data)

    def trickle(self, declared, sent, pause, count):
        self.send_head(200, declared)
        self.wfile.write(b"x" * sent)
        self.wfile.flush()
        for _ in range(count):
            time.sleep(pause)
            self.wfile.write(b"y")
            self.wfile.flush()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.record(self.rfile.read(length))
        mode = self.server.options.mode
        try:
            if mode == "reply" or self.path == "/final":
                self.reply()
            elif mode == "stall":
                self.trickle(1000, 10, 60, 1)
            elif mode == "trickle":
                self.trickle(1000000, 1, 0.05, 2400)
            elif mode == "large":
                size = self.server.options.size
                self.send_head(200, size)
                self.wfile.write(b"z" * size)
            elif mode == "redirect-http":
                port = self.server.server_address[1]
                self.send_head(302, 0, [("Location", "http://127.0.0.1:%d%s" % (port, self.path))])
            elif mode == "redirect-https":
                self.send_head(307, 0, [("Location", "/final")])
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client went away, as the tests expect of it


def serve(options):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.options = options
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "make-certs":
        make_certs(sys.argv[2])
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["serve"])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", required=True,
                        choices=["reply", "stall", "trickle", "large", "redirect-http", "redirect-https"])
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--reply-file")
    parser.add_argument("--size", type=int, default=2 * 1024 * 1024)
    serve(parser.parse_args())


if __name__ == "__main__":
    main()

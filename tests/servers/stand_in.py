#!/usr/bin/env python3
"""Loopback HTTPS stand-ins of the services the suite talks to.

One process serves every role whose module (<role>_service.py beside this file) is
present: each module's register(app) adds its routes. What arrives is kept below the data
folder for a test to read:

    DATA/port                 the port, written once the server listens
    DATA/requests/NNNNNN.json method, path, query, headers, body file names, and the
                              number of the connection it came on (kept-alive requests
                              share one)
    DATA/requests/NNNNNN.body the raw body; NNNNNN.decoded when it was gzip
    DATA/given_up/NNNNNN      created when the client closed the connection of request
                              NNNNNN while its answer (head or body) was still trickling
    DATA/scenario.json        read at every request (a test may rewrite it): how to answer
    DATA/stop                 created by a test: the server ends; DATA/stopped answers

A scenario is {"rules": [rule, ...]}; the first rule whose "method" and "path" (a regular
expression searched in the path) match and whose "times" (default: always) are not used
up decides how to fail:
    "delay_ms": N             wait before answering
    "status": N, "body": S    answer with this status and body instead of the route
    "drop": true              close the connection without an answer
    "lose_answer": true       let the route take the request, then close without an answer
    "truncate": true          announce the whole body, send half of it, close
    "wrong_type": true        answer 200 with an HTML page instead of what the route gives
    "bytes_per_second": N     send the body slowly
    "trickle_ms": N           send the body a byte at a time, N ms apart
    "trickle_head_ms": N      send the status line, then the rest of the head a byte at a
                              time, N ms apart (with "pad_header": N, a header of N bytes
                              makes the head long)
    "no_length": true         send no Content-Length; the end of the body is the close
    "length_delta": N         announce the body's length plus N
    "never_answer": true      take the request and hold the connection, silent, until the
                              server stops

A scenario's "handshake": "never" (beside its rules) makes the server accept each TCP
connection and then say nothing, never starting TLS, until it stops.

The server also ends when the process that started it ends or after --lifetime seconds,
so a killed test leaves nothing behind.
"""
import argparse
import glob
import gzip
import http.server
import importlib.util
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))


class Response:
    """What a route answers. body is bytes, or a path of a file to stream."""

    def __init__(self, status=200, body=b"", headers=None, content_type="application/json"):
        self.status = status
        self.body = body
        self.headers = dict(headers or {})
        if content_type and "Content-Type" not in self.headers:
            self.headers["Content-Type"] = content_type

    @staticmethod
    def json(value, status=200):
        return Response(status, json.dumps(value).encode("utf-8"))

    def length(self):
        if isinstance(self.body, (bytes, bytearray)):
            return len(self.body)
        return os.path.getsize(self.body)


class Request:
    def __init__(self, handler, body):
        self.method = handler.command
        parsed = urllib.parse.urlsplit(handler.path)
        self.path = parsed.path
        self.query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        self.raw_query = parsed.query
        self.headers = handler.headers
        self.body = body
        self.seq = 0

    def decoded_body(self):
        """The body, gunzipped when it is gzip."""
        if self.body[:2] == b"\x1f\x8b":
            return gzip.decompress(self.body)
        return self.body


class StandIn:
    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.requests_dir = os.path.join(data_dir, "requests")
        os.makedirs(self.requests_dir, exist_ok=True)
        self.routes = []
        self.lock = threading.Lock()
        self.seq = 0
        self.connections = 0
        self.rule_uses = {}
        self.scenario_text = None
        self.stopping = threading.Event()

    def route(self, method, pattern):
        """Decorator: handler(app, request) -> Response for a method and path pattern
        (a regular expression matched against the whole path)."""
        def add(fn):
            self.routes.append((method, re.compile(pattern), fn))
            return fn
        return add

    def path_in_data(self, *parts):
        return os.path.join(self.data_dir, *parts)

    def scenario(self):
        try:
            with open(self.path_in_data("scenario.json"), encoding="utf-8") as f:
                text = f.read()
            return text, json.loads(text)
        except (OSError, ValueError):
            return None, {}

    def scenario_rule(self, method, path):
        text, scenario = self.scenario()
        rules = scenario.get("rules", []) if isinstance(scenario, dict) else []
        if text is None:
            return None
        with self.lock:
            # A new scenario starts its rules' counts afresh.
            if text != self.scenario_text:
                self.scenario_text = text
                self.rule_uses = {}
            for index, rule in enumerate(rules):
                if rule.get("method") and rule["method"] != method:
                    continue
                if rule.get("path") and not re.search(rule["path"], path):
                    continue
                used = self.rule_uses.get(index, 0)
                if "times" in rule and used >= rule["times"]:
                    continue
                self.rule_uses[index] = used + 1
                return rule
        return None

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def record(self, request, connection=0):
        with self.lock:
            self.seq += 1
            seq = self.seq
        request.seq = seq
        base = os.path.join(self.requests_dir, "%06d" % seq)
        entry = {
            "seq": seq,
            "time": time.time(),
            "method": request.method,
            "path": request.path,
            "query": request.raw_query,
            "connection": connection,
            "headers": {k: v for k, v in request.headers.items()},
            "body_file": os.path.basename(base) + ".body",
        }
        with open(base + ".body", "wb") as f:
            f.write(request.body)
        try:
            decoded = request.decoded_body()
            if decoded is not request.body:
                with open(base + ".decoded", "wb") as f:
                    f.write(decoded)
                entry["decoded_file"] = os.path.basename(base) + ".decoded"
        except (OSError, EOFError, gzip.BadGzipFile) as error:
            entry["decode_error"] = str(error)
        write_atomically(base + ".json", json.dumps(entry, indent=1).encode("utf-8"))
        return entry

    def note_given_up(self, seq):
        folder = self.path_in_data("given_up")
        os.makedirs(folder, exist_ok=True)
        write_atomically(os.path.join(folder, "%06d" % seq), b"")


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OrvelStandIn/1"

    def setup(self):
        app = self.server.app
        if app.scenario()[1].get("handshake") == "never":
            # A host that takes the connection and never speaks TLS: the client waits in
            # its handshake.
            app.stopping.wait()
            self.silent = True
            return
        self.silent = False
        self.request.settimeout(60)
        self.request.do_handshake()
        self.connection_number = self.server.app.next_connection()
        super().setup()

    def handle(self):
        if not self.silent:
            super().handle()

    def finish(self):
        if not self.silent:
            super().finish()

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("stand_in: " + fmt % args + "\n")

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size_line = self.rfile.readline()
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        app = self.server.app
        body = self.read_body()
        request = Request(self, body)
        app.record(request, self.connection_number)
        self.request_seq = request.seq
        rule = app.scenario_rule(request.method, request.path) or {}
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000.0)
        if rule.get("never_answer"):
            app.stopping.wait()
            self.close_connection = True
            return
        if rule.get("lose_answer"):
            self.route(app, request)
        if rule.get("drop") or rule.get("lose_answer"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if "status" in rule:
            response = Response(rule["status"], rule.get("body", "").encode("utf-8"))
        elif rule.get("wrong_type"):
            response = Response(200, b"<html><body>Service page</body></html>",
                                content_type="text/html")
        else:
            response = self.route(app, request)
        self.send(response, rule)

    def route(self, app, request):
        if request.path == "/__stand_in/health":
            return Response(200, b"ok", content_type="text/plain")
        for method, pattern, fn in app.routes:
            if method in (request.method, "*") and pattern.fullmatch(request.path):
                try:
                    return fn(app, request)
                except Exception as error:  # a broken route answers 500 and says why
                    sys.stderr.write("stand_in: route %s failed: %r\n" % (request.path, error))
                    return Response(500, repr(error).encode("utf-8"), content_type="text/plain")
        return Response(404, b"no such endpoint", content_type="text/plain")

    def trickle(self, data, ms):
        """Writes data a byte at a time, ms apart; False once the client gave up."""
        for i in range(len(data)):
            if self.server.app.stopping.is_set():
                return False
            try:
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
            except OSError:  # the client gave up
                self.close_connection = True
                self.server.app.note_given_up(self.request_seq)
                return False
            time.sleep(ms / 1000.0)
        return True

    def send(self, response, rule):
        length = response.length()
        self.send_response(response.status)
        for name, value in response.headers.items():
            self.send_header(name, value)
        if rule.get("pad_header"):
            self.send_header("X-Pad", "p" * int(rule["pad_header"]))
        if rule.get("no_length"):
            self.close_connection = True
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length + int(rule.get("length_delta", 0))))
        if rule.get("trickle_head_ms"):
            head = b"".join(self._headers_buffer) + b"\r\n"
            self._headers_buffer = []
            status_end = head.index(b"\r\n") + 2
            self.wfile.write(head[:status_end])
            self.wfile.flush()
            if not self.trickle(head[status_end:], rule["trickle_head_ms"]):
                return
        else:
            self.end_headers()
        if self.command == "HEAD":
            return
        limit = length // 2 if rule.get("truncate") else length
        rate = rule.get("bytes_per_second")
        sent = 0
        started = time.monotonic()
        trickle = rule.get("trickle_ms")
        for block in body_blocks(response.body):
            block = block[: max(0, limit - sent)]
            if not block:
                break
            if trickle:
                if not self.trickle(block, trickle):
                    return
            else:
                self.wfile.write(block)
            sent += len(block)
            if rate:
                ahead = sent / float(rate) - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        self.wfile.flush()
        if rule.get("truncate") or int(rule.get("length_delta", 0)) > 0:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    do_GET = do_POST = do_PUT = do_HEAD = do_DELETE = handle_any


def body_blocks(body, size=64 * 1024):
    if isinstance(body, (bytes, bytearray)):
        for i in range(0, len(body), size):
            yield bytes(body[i:i + size])
        return
    with open(body, "rb") as f:
        while True:
            block = f.read(size)
            if not block:
                return
            yield block


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def load_roles(app, roles):
    for path in sorted(glob.glob(os.path.join(HERE, "*_service.py"))):
        role = os.path.basename(path)[: -len("_service.py")]
        if roles and role not in roles:
            continue
        spec = importlib.util.spec_from_file_location(role + "_service", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        module.register(app)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=0, help="0: a free port")
    parser.add_argument("--data", required=True, help="folder for what arrives")
    parser.add_argument("--cert-dir", default=os.environ.get("ORVEL_TEST_CA_DIR", ""),
                        help="folder with localhost.pem and localhost.key")
    parser.add_argument("--roles", default="", help="comma-separated; default: all")
    parser.add_argument("--lifetime", type=float, default=900, help="seconds")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    data = os.path.abspath(args.data)
    os.makedirs(data, exist_ok=True)
    for name in ("stop", "stopped", "port"):
        if os.path.exists(os.path.join(data, name)):
            os.remove(os.path.join(data, name))
    app = StandIn(data)
    load_roles(app, [r for r in args.roles.split(",") if r])

    server = Server(("127.0.0.1", args.port), Handler)
    server.app = app
    server.verbose = args.verbose
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(args.cert_dir, "localhost.pem"),
                            os.path.join(args.cert_dir, "localhost.key"))
    # The handshake happens in the request thread, so a silent client holds up no other.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

    parent = os.getppid()
    deadline = time.monotonic() + args.lifetime

    # Short steps: a test waits for the stop at its end.
    def watch():
        while True:
            time.sleep(0.02)
            if (os.path.exists(os.path.join(data, "stop")) or os.getppid() != parent
                    or time.monotonic() > deadline):
                app.stopping.set()
                server.shutdown()
                return

    threading.Thread(target=watch, daemon=True).start()
    write_atomically(os.path.join(data, "port"), str(server.server_address[1]).encode())
    server.serve_forever(poll_interval=0.02)
    server.server_close()
    write_atomically(os.path.join(data, "stopped"), b"")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Loopback web test peer: HTTPS and HTTP on ephemeral ports of 127.0.0.1.

Started by the C++ helper (WebPeer.h). Prints "PORTS <https> <http>" once both listen, then reads
one JSON command per line on standard input and answers each with one JSON line:
  {"cmd": "route", "method": "GET", "path": "/x", ...}   scripted answer, see Route below
  {"cmd": "requests"}                                    every request recorded so far
  {"cmd": "clear"}                                       forget requests and routes
  {"cmd": "forget_files"}                                forget the storage role's files
  {"cmd": "storage_faults", ...}                         the storage role's faults, see Storage
  {"cmd": "storage_state"}                               the storage role's counters
  {"cmd": "quit"}
With --storage FILE it also plays the file storage service (prefix, secret and base path read
from the JSON file, never from the command line).
"""
import argparse
import gzip
import hashlib
import hmac
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
recorded = []
routes = {}
stopping = threading.Event()
storage = None


def uri_encode(text, encode_slash):
    out = []
    for byte in text.encode("utf-8", "surrogateescape"):
        ch = chr(byte)
        if ch.isascii() and (ch.isalnum() or ch in "-._~"):
            out.append(ch)
        elif ch == "/" and not encode_slash:
            out.append(ch)
        else:
            out.append("%%%02x" % byte)
    return "".join(out)


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


class Storage:
    """The storage service: checks each request's signature as the server would, keeps chunks."""

    SHORT = "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-totsize"
    LONG = "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-fileuid;x-zev-lasthash;x-zev-totsize"

    def __init__(self, config):
        self.prefix = config["prefix"].encode()
        self.secret = config["secret"].encode()
        self.base = config.get("base", "").strip("/")
        self.quote_uid = bool(config.get("quote_uid", False))
        self.files = {}  # uid -> {"chunks": {n: bytes}, "last": signature}
        # Faults, set by "storage_faults": the next refuse_uploads upload chunks are answered with
        # upload_status, the next fail_downloads download chunks with download_status; downloads
        # are written at download_rate bytes per second (0: at once), or, with download_steps n
        # above 0, in n equal pieces, each after the first only once release_download_steps has
        # let one more go; while hold_uploads is set an upload chunk waits, checked and kept,
        # before its answer until the hold is lifted.
        self.refuse_uploads = 0
        self.upload_status = 503
        self.fail_downloads = 0
        self.download_status = 500
        self.download_rate = 0.0
        self.download_steps = 0
        self.released_steps = 0
        self.uploads_released = threading.Event()
        self.uploads_released.set()
        self.held_uploads = 0
        self.refused_uploads = 0
        self.failed_downloads = 0

    def set_faults(self, command):
        """Takes the fields of a "storage_faults" command that it holds (called under the lock)."""
        for name in ("refuse_uploads", "upload_status", "fail_downloads", "download_status"):
            if name in command:
                setattr(self, name, int(command[name]))
        if "download_rate" in command:
            self.download_rate = float(command["download_rate"])
        if "download_steps" in command:
            self.download_steps = int(command["download_steps"])
            self.released_steps = 0
        if "release_download_steps" in command:
            self.released_steps += int(command["release_download_steps"])
        if "hold_uploads" in command:
            if command["hold_uploads"]:
                self.uploads_released.clear()
            else:
                self.uploads_released.set()

    def state(self):
        return {"held_uploads": self.held_uploads, "refused_uploads": self.refused_uploads,
                "failed_downloads": self.failed_downloads, "files": len(self.files)}

    def wait_while_held(self):
        with lock:
            self.held_uploads += 1
        try:
            while not self.uploads_released.wait(0.05):
                if stopping.is_set():
                    return
        finally:
            with lock:
                self.held_uploads -= 1

    def wait_for_step(self):
        """Waits until the test lets one more piece of a stepped download go; False on shutdown."""
        while True:
            with lock:
                if self.released_steps > 0:
                    self.released_steps -= 1
                    return True
            if stopping.wait(0.05):
                return False

    def path_of(self, target):
        """(iis, path) of a request target, or None when it is not under the service."""
        raw_path, _, query = target.partition("?")
        prefix = "/" + self.base if self.base else ""
        if raw_path == prefix + "/ServerMain.js":
            if not query.startswith("p="):
                return None
            return True, query[2:]
        if prefix and not raw_path.startswith(prefix + "/"):
            return None
        return False, raw_path[len(prefix):]

    def signature_ok(self, method, iis, path, headers, chained):
        auth = headers.get("authentication", "")
        scheme, _, rest = auth.partition(" ")
        if scheme not in ("ZEV-HMAC-SHA256", "ZEV-DYN-HMAC-SHA256"):
            return False
        fields = dict(part.split("=", 1) for part in rest.split(",") if "=" in part)
        stamp = headers.get("x-zev-date", "")
        date = stamp[:8]
        if len(stamp) != 16 or not date.isdigit() or stamp[8:] != "T000000Z":
            return False
        signed = self.LONG if chained else self.SHORT
        if fields.get("SignedHeaders") != signed or not fields.get("Credential", "").endswith("/" + date):
            return False
        if iis:
            lines = [uri_encode("/" + self.base + "/ServerMain.js", False), "p=" + uri_encode(path, True)]
        else:
            lines = [uri_encode(path, False), ""]
        names = ["host", "x-zev-chksize", "x-zev-content-sha256", "x-zev-date"]
        if chained:
            names += ["x-zev-fileuid", "x-zev-lasthash"]
        names.append("x-zev-totsize")
        canonical = [method] + lines
        for name in names:
            canonical.append(uri_encode(name, True) + ":" + uri_encode(headers.get(name, ""), True))
        canonical += ["", signed, headers.get("x-zev-content-sha256", "")]
        to_sign = "\n".join([scheme, stamp, date, sha256_hex("\n".join(canonical).encode())])
        date_key = hmac.new(self.prefix + self.secret, date.encode(), hashlib.sha256).digest()
        expected = hmac.new(date_key, to_sign.encode(), hashlib.sha256).hexdigest()
        return hmac.compare_digest(expected, fields.get("Signature", ""))

    def handle(self, method, target, headers, body):
        """(status, body) for a storage request, or None when the target is not the service's."""
        located = self.path_of(target)
        if located is None:
            return None
        iis, path = located
        parts = path.split("/")
        if len(parts) < 2 or parts[0] != "":
            return None
        operation = parts[1]
        if operation in ("put", "put2"):
            if method != "PUT" or len(parts) < 7:
                return 400, b"bad upload path"
            chunk_number, chunk_length = int(parts[4]), int(parts[5])
            chained = chunk_number > 1
            if not self.signature_ok(method, iis, path, headers, chained):
                return 403, b"signature does not match"
            if len(body) != chunk_length or sha256_hex(body) != headers.get("x-zev-content-sha256"):
                return 400, b"body does not match its length or hash"
            with lock:
                refused = self.refuse_uploads > 0
                if refused:
                    self.refuse_uploads -= 1
                    self.refused_uploads += 1
            if refused:
                return self.upload_status, b"storage refused the upload"
            self.wait_while_held()
            signature = headers["authentication"].rsplit("Signature=", 1)[1]
            with lock:
                if chained:
                    uid = headers.get("x-zev-fileuid", "")
                    entry = self.files.get(uid)
                    if entry is None or entry["last"] != headers.get("x-zev-lasthash"):
                        return 409, b"chunk does not follow the previous one"
                else:
                    uid = secrets.token_hex(32)
                    entry = self.files[uid] = {"chunks": {}, "last": ""}
                entry["chunks"][chunk_number] = body
                entry["last"] = signature
            answer = '"%s"' % uid if self.quote_uid else uid
            return 200, answer.encode()
        if operation == "get":
            if method != "GET" or len(parts) < 6:
                return 400, b"bad download path"
            if not self.signature_ok(method, iis, path, headers, False):
                return 403, b"signature does not match"
            with lock:
                failed = self.fail_downloads > 0
                if failed:
                    self.fail_downloads -= 1
                    self.failed_downloads += 1
                entry = self.files.get(parts[5])
                chunk = entry["chunks"].get(int(parts[3])) if entry else None
                rate = self.download_rate
                steps = self.download_steps
            if failed:
                return self.download_status, b"storage failed the download"
            if chunk is None:
                return 404, b"no such chunk"
            if steps > 0:
                return 200, chunk, 0, steps
            return 200, chunk, rate
        if not self.signature_ok(method, iis, path, headers, False):
            return 403, b"signature does not match"
        return 404, b"operation not served"


generated = {}


def body_of(route):
    body = plain_body_of(route) * int(route.get("body_repeat", 1))
    if route.get("gzip"):
        body = gzip.compress(body, compresslevel=9)
    return body


def plain_body_of(route):
    if "body_size" in route:
        size = int(route["body_size"])
        # Made once per size: a large body is served at the speed of the socket, not of its making.
        if size not in generated:
            pattern = bytes(range(256))
            generated[size] = (pattern * (size // 256 + 1))[:size]
        return generated[size]
    if "body_hex" in route:
        return bytes.fromhex(route["body_hex"])
    return route.get("body", "").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "webpeer"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return bytes(data)
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        body = self.read_body()
        headers = {name.lower(): value for name, value in self.headers.items()}
        entry = {
            "listener": self.server.role,
            "method": self.command,
            "target": self.path,
            "headers": headers,
            "body_length": len(body),
            "body_sha256": sha256_hex(body),
        }
        if len(body) <= 65536:
            entry["body"] = body.decode("utf-8", "replace")
        with lock:
            recorded.append(entry)
            route = routes.get((self.command, self.path.split("?")[0])) or routes.get(("*", self.path.split("?")[0]))
        if route is None and storage is not None:
            answer = storage.handle(self.command, self.path, headers, body)
            if answer is not None:
                self.reply(answer[0], answer[1], {}, answer[2] if len(answer) > 2 else 0,
                           answer[3] if len(answer) > 3 else 0)
                return
        if route is None:
            self.reply(404, b"no route", {})
            return
        try:
            self.scripted(route)
        except (ConnectionError, OSError):
            with lock:
                entry["client_stopped"] = True
            raise

    def reply(self, status, body, headers, rate=0, steps=0):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not body or self.command == "HEAD":
            return
        if steps > 0:
            # Each piece after the first waits for the test's release.
            self.wfile.flush()
            size = -(-len(body) // steps)
            for at in range(0, len(body), size):
                if at > 0 and not storage.wait_for_step():
                    return
                self.wfile.write(body[at: at + size])
                self.wfile.flush()
            return
        if not rate:
            self.wfile.write(body)
            return
        # Ten writes a second at the given rate.
        self.wfile.flush()
        step = max(1, int(rate / 10))
        for at in range(0, len(body), step):
            self.wfile.write(body[at: at + step])
            self.wfile.flush()
            if at + step < len(body) and stopping.wait(step / rate):
                return

    def scripted(self, route):
        status = int(route.get("status", 200))
        body = body_of(route)
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if "location" in route:
            self.send_header("Location", route["location"])
        if route.get("no_length"):
            # The body ends when the connection closes.
            self.close_connection = True
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        if route.get("stall"):
            stopping.wait(300)
            self.close_connection = True
            return
        if "close_after" in route:
            self.wfile.write(body[: int(route["close_after"])])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        split = int(route.get("split", 0)) or len(body) or 1
        rate = float(route.get("rate", 0))
        step = max(1, int(rate / 10)) if rate else split
        for at in range(0, len(body), step):
            self.wfile.write(body[at: at + step])
            self.wfile.flush()
            if rate:
                if stopping.wait(step / rate):
                    return

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, role, context, host="127.0.0.1"):
        super().__init__((host, 0), Handler)
        self.role = role
        self.context = context

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return  # a refused handshake: no request reached this listener
        try:
            super().finish_request(request, client_address)
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def handle_error(self, request, client_address):
        pass


def main():
    global storage
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-ca", help="require a client certificate issued by this CA")
    parser.add_argument("--storage", help="JSON file with prefix, secret, base, quote_uid")
    args = parser.parse_args()

    if args.storage:
        with open(args.storage, encoding="utf-8") as config:
            storage = Storage(json.load(config))

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(args.client_ca)

    # A second http listener on 127.0.0.2, another loopback address than the one clients are let to.
    servers = [Server("https", context), Server("http", None), Server("http2", None, "127.0.0.2")]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d %d" % tuple(server.server_address[1] for server in servers), flush=True)

    for line in sys.stdin:
        command = json.loads(line)
        kind = command.get("cmd")
        answer = {"ok": True}
        with lock:
            if kind == "route":
                routes[(command.get("method", "*"), command["path"])] = command
            elif kind == "requests":
                answer = {"requests": list(recorded)}
            elif kind == "clear":
                recorded.clear()
                routes.clear()
            elif kind == "forget_files":
                if storage is not None:
                    storage.files.clear()
            elif kind == "storage_faults" and storage is not None:
                storage.set_faults(command)
            elif kind == "storage_state" and storage is not None:
                answer = storage.state()
            elif kind == "quit":
                break
            else:
                answer = {"ok": False, "error": "unknown command"}
        print(json.dumps(answer), flush=True)
    stopping.set()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()

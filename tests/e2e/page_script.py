"""Scripts evaluated in the real program's page, through WebKitGTK's remote inspector.

The program is started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT (see `add_inspector`);
WebKit then serves the page's inspector protocol on a WebSocket at that address. This module is a
small client of it: enough of RFC 6455 to send and receive text frames, and the inspector's target
wrapping (a page's messages travel inside Target.sendMessageToTarget and come back inside
Target.dispatchMessageFromTarget). Nothing in the program changes for it: the page is read as the
user's WebKitGTK lays it out.
"""
import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request


class ScriptError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def add_inspector(env):
    """Puts the inspector's server on a free loopback port into `env` (in place, so that whoever
    holds it starts the program the same way); returns the port."""
    port = free_port()
    env["WEBKIT_INSPECTOR_HTTP_SERVER"] = f"127.0.0.1:{port}"
    return port


class PageScript:
    """One connection to the page's inspector; `evaluate` runs an expression and gives its value
    (JSON-able values only)."""

    def __init__(self, port, timeout=60.0):
        self.port, self.timeout = port, timeout
        self.sock = None
        self.buffer = b""
        self.target = None
        self.next_id = 0

    # -- the connection

    def connect(self):
        """Finds the page's socket on the server's target list and opens it; the page's target is
        announced right after."""
        deadline = time.monotonic() + self.timeout
        path = None
        while path is None:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=10) as reply:
                    found = re.search(r"/socket/\d+/\d+/WebPage", reply.read().decode("utf-8", "replace"))
                    path = found.group(0) if found else None
            except OSError:
                pass
            if path is None:
                if time.monotonic() > deadline:
                    raise ScriptError(f"no inspectable page at 127.0.0.1:{self.port} within {self.timeout:.0f} s")
                time.sleep(0.2)
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._recv()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ScriptError(f"the inspector refused the connection: {head[:200]!r}")
        while self.target is None:
            message = self._message()
            if message.get("method") == "Target.targetCreated":
                self.target = message["params"]["targetInfo"]["targetId"]
        return self

    def close(self):
        if self.sock is not None:
            try:
                self.sock.close()
            finally:
                self.sock = None

    # -- evaluation

    def evaluate(self, expression):
        """The value of `expression` in the page (awaited when it is a promise)."""
        if self.sock is None:
            self.connect()
        self.next_id += 1
        call = {"id": self.next_id, "method": "Runtime.evaluate",
                "params": {"expression": expression, "returnByValue": True, "awaitPromise": True}}
        self._send(json.dumps({"id": self.next_id, "method": "Target.sendMessageToTarget",
                               "params": {"targetId": self.target, "message": json.dumps(call)}}))
        while True:
            message = self._message()
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            inner = json.loads(message["params"]["message"])
            if inner.get("id") != self.next_id:
                continue
            if "error" in inner:
                raise ScriptError(inner["error"].get("message", str(inner["error"])))
            result = inner["result"]
            if result.get("wasThrown"):
                raise ScriptError(result["result"].get("description", "the script threw"))
            return result["result"].get("value")

    # -- frames

    def _recv(self):
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            raise ScriptError(f"the page's inspector did not answer within {self.timeout:.0f} s") from None
        if not chunk:
            raise ScriptError("the page's inspector closed the connection")
        return chunk

    def _take(self, n):
        while len(self.buffer) < n:
            self.buffer += self._recv()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _message(self):
        data = b""
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            mask = self._take(4) if b1 & 0x80 else None
            payload = self._take(n)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise ScriptError("the page's inspector closed the connection")
            if opcode == 0x9:  # ping: answer, and go on reading
                self._frame(0xA, payload)
                continue
            if opcode in (0x1, 0x2, 0x0):
                data += payload
                if b0 & 0x80:
                    return json.loads(data)

    def _send(self, text):
        self._frame(0x1, text.encode())

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 1 << 16:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

#!/usr/bin/env python3
"""An MCP server over Streamable HTTP on 127.0.0.1 with faults chosen by the path.

Prints its port on the first line of standard output.

/mcp            JSON replies; "initialize" hands out the session "s1"; "tools/call" answers with
                the request headers it saw
/sse            an event stream: a keep-alive, a notification, the reply, a late notification,
                then keep-alives every 0.1 s for a minute without closing
/sse-silent     an event stream of keep-alives only, held open for a minute
/sse-pings      an event stream of "data: ping" events (no message) every 0.2 s for a minute
/sse-progress   an event stream of six progress notifications a second apart (keep-alives between),
                then the reply
/sse-other-id   an event stream with a reply for another id, then closed
/status/N       answers with HTTP status N
/auth           401 unless the bearer token is "good"
/session        "initialize" hands out the session "s-1"; a request carrying it gets 404
/redirect-same  307 to /mcp on this origin
/redirect-cross 307 to /mcp on localhost (another origin)
/cut            promises a longer JSON body than it sends, then closes the connection
/endless-event  an event stream whose one data line never ends, for a minute
/endless-json   a JSON body without a length that never ends, for a minute
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return json.loads(self.rfile.read(length) or b"{}")

    def reply(self, status, payload=None, headers=None):
        data = b"" if payload is None else json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def result(self, message, result, headers=None):
        if "id" not in message:
            self.reply(202)
        else:
            self.reply(200, {"jsonrpc": "2.0", "id": message["id"], "result": result}, headers)

    def stream(self, events, hold):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream; charset=utf-8")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        try:
            for event in events:
                self.wfile.write(event)
                self.wfile.flush()
                time.sleep(0.05)
            end = time.time() + hold
            while time.time() < end:
                self.wfile.write(b": keep-alive\n\n")
                self.wfile.flush()
                time.sleep(0.1)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_POST(self):
        message = self.body()
        ident = message.get("id")
        method = message.get("method")
        path = self.path
        if path == "/mcp":
            if method == "initialize":
                self.result(message, {"protocolVersion": "2025-06-18", "capabilities": {}}, {"Mcp-Session-Id": "s1"})
            elif method == "tools/list":
                self.result(message, {"tools": [{"name": "echo"}]})
            elif method == "tools/call":
                seen = {k.lower(): v for k, v in self.headers.items()}
                self.result(message, {"content": [{"type": "text", "text": json.dumps(seen, sort_keys=True)}]})
            else:
                self.result(message, {})
        elif path == "/sse":
            note = {"jsonrpc": "2.0", "method": "notifications/message", "params": {"n": 1}}
            late = {"jsonrpc": "2.0", "method": "notifications/message", "params": {"n": 2}}
            answer = json.dumps({"jsonrpc": "2.0", "id": ident, "result": {"streamed": True}}).encode()
            self.stream([b": hello\n\n",
                         b"event: message\ndata: " + json.dumps(note).encode() + b"\n\n",
                         b"id: 1\ndata:" + answer[:10] + b"\r\n",
                         b"data: " + answer[10:] + b"\r\n\r\n",
                         b"data: " + json.dumps(late).encode() + b"\n\n"], 60)
        elif path == "/sse-progress":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            try:
                for n in range(1, 7):
                    for _ in range(10):
                        self.wfile.write(b": keep-alive\n\n")
                        self.wfile.flush()
                        time.sleep(0.1)
                    note = {"jsonrpc": "2.0", "method": "notifications/progress", "params": {"progress": n}}
                    self.wfile.write(b"data: " + json.dumps(note).encode() + b"\n\n")
                    self.wfile.flush()
                answer = {"jsonrpc": "2.0", "id": ident, "result": {"done": True}}
                self.wfile.write(b"data: " + json.dumps(answer).encode() + b"\n\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        elif path == "/sse-pings":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            try:
                end = time.time() + 60
                while time.time() < end:
                    self.wfile.write(b"data: ping\n\n")
                    self.wfile.flush()
                    time.sleep(0.2)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif path == "/sse-silent":
            self.stream([], 60)
        elif path == "/sse-other-id":
            other = {"jsonrpc": "2.0", "id": 999, "result": {}}
            self.stream([b"data: " + json.dumps(other).encode() + b"\n\n"], 0)
        elif path.startswith("/status/"):
            self.reply(int(path.split("/")[2]), {"error": "no"})
        elif path == "/auth":
            if self.headers.get("Authorization") == "Bearer good":
                self.result(message, {"signedIn": True})
            else:
                self.reply(401, {"error": "unauthorized"})
        elif path == "/session":
            if self.headers.get("Mcp-Session-Id") == "s-1":
                self.reply(404, {"error": "gone"})
            elif method == "initialize":
                self.result(message, {}, {"Mcp-Session-Id": "s-1"})
            else:
                self.result(message, {"fresh": True})
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"jsonrpc": "2.0", ')
            self.wfile.flush()
            self.close_connection = True
        elif path in ("/endless-event", "/endless-json"):
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream" if path == "/endless-event" else "application/json")
            self.end_headers()
            try:
                self.wfile.write(b"data: " if path == "/endless-event" else b'{"jsonrpc": "2.0", "result": "')
                end = time.time() + 60
                while time.time() < end:
                    self.wfile.write(b"x" * 65536)
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        elif path == "/redirect-same":
            self.send_response(307)
            self.send_header("Location", "/mcp")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/redirect-cross":
            self.send_response(307)
            self.send_header("Location", "http://localhost:%d/mcp" % self.server.server_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.reply(404)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_port, flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()  # ends with the test

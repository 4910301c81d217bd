#!/usr/bin/env python3
"""An MCP server on standard I/O with faults chosen by the first argument.

echo          answers the handshake, lists tools over two pages, echoes tools/call, pings the
              client after "notifications/initialized" and reports what the client answered
              through the tool "client_replies"; the tool "exit_after_reply" answers and exits
              at once, "crash" prints "boom" on standard error and exits with status 2,
              "silent_exit" exits with status 2 without a word, "big" answers with a line of
              about 8 MiB (with {"over": true}: a line past 8 MiB whose last bytes and line
              feed come in one small write, so they reach the client in one read), "unterminated" writes 8 MiB and one byte without a line feed.
              Once the last page of its tools is sent it writes its pid to the file named by
              $TOOLS_LISTED_FILE, when set: a test then knows that its client has the tools,
              and which server process is the one its client started.
bare_string   answers every request with a bare string as its result.
bare_tools    answers the handshake, then tools/list with a bare string.
garbage_*     answers the handshake (garbage_handshake_*: not even that) with the fault named:
              not_json (a line that is not JSON), cut (half a frame, then the end of its
              output), huge (9 MiB without a line feed), wrong_id (the answer to another
              request), null (a null result), tools_string ({"tools": "all"}), tools_junk
              (entries that are not tools).
not_reading   never reads its input.
closes_input  closes its input, says so with the notification "notifications/input_closed" and
              runs on.
ignore_term   ignores SIGTERM and the end of its input; writes its pid to the file in $PID_FILE.
grandchild    starts a grandchild that holds standard error and output, writes its pid to
              $PID_FILE, prints "boom" on standard error and exits.
"""
import json
import os
import signal
import subprocess
import sys
import time

mode = sys.argv[1] if len(sys.argv) > 1 else "echo"
out = sys.stdout.buffer


def send(message):
    out.write(json.dumps(message).encode() + b"\n")
    out.flush()


if mode == "not_reading":
    time.sleep(600)
    sys.exit(0)

if mode == "pings_not_reading":
    # Asks and asks and never reads an answer: every answer waits on our side of the pipe.
    ping = b'{"jsonrpc":"2.0","id":7,"method":"ping"}\n' * 4096
    for _ in range(500):
        out.write(ping)
    out.flush()
    send({"jsonrpc": "2.0", "method": "notifications/pings_sent"})
    time.sleep(600)
    sys.exit(0)

if mode == "closes_input":
    os.close(0)
    send({"jsonrpc": "2.0", "method": "notifications/input_closed"})
    time.sleep(600)
    sys.exit(0)

if mode == "grandchild":
    child = subprocess.Popen(["sleep", "600"])
    with open(os.environ["PID_FILE"], "w") as f:
        f.write(str(child.pid))
    sys.stderr.write("boom\n")
    sys.stderr.flush()
    os._exit(0)

if mode == "ignore_term":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    with open(os.environ["PID_FILE"], "w") as f:
        f.write(str(os.getpid()))

TOOLS = [
    {"name": "echo", "description": "Echoes its text.", "inputSchema": {"type": "object"}},
    {"name": "client_replies"},
    {"name": "exit_after_reply"},
    {"name": "crash"},
    {"name": "silent_exit"},
    {"name": "big"},
    {"name": "unterminated"},
]
replies = []

for raw in sys.stdin.buffer:
    line = raw.strip()
    if not line:
        continue
    message = json.loads(line)
    method = message.get("method")
    ident = message.get("id")
    if method is None:
        replies.append(message)
        continue
    if mode == "bare_string" or (mode == "bare_tools" and method == "tools/list"):
        send({"jsonrpc": "2.0", "id": ident, "result": "ok"})
        continue
    if mode.startswith("garbage_") and ident is not None and (method == "tools/list" or mode.startswith("garbage_handshake_")):
        if mode.endswith("not_json"):
            out.write(b"{\"jsonrpc\": \"2.0\", \"id\": " + json.dumps(ident).encode() + b", result: nope}\n")
            out.flush()
        elif mode.endswith("_cut"):
            out.write(b"{\"jsonrpc\": \"2.0\", \"id\": " + json.dumps(ident).encode() + b", \"result\": {\"tools\": [")
            out.flush()
            os._exit(0)
        elif mode.endswith("_huge"):
            out.write(b"[" * (9 * 1024 * 1024))
            out.flush()
            time.sleep(600)
        elif mode.endswith("_wrong_id"):
            send({"jsonrpc": "2.0", "id": 4242, "result": {"tools": TOOLS}})
        elif mode.endswith("_null"):
            send({"jsonrpc": "2.0", "id": ident, "result": None})
        elif mode.endswith("_tools_string"):
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": "all"}})
        elif mode.endswith("_tools_junk"):
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": [1, "echo", {"description": "no name"}]}})
        continue
    if method == "initialize":
        send({"jsonrpc": "2.0", "id": ident, "result": {
            "protocolVersion": message["params"]["protocolVersion"],
            "capabilities": {"tools": {"listChanged": True}},
            "serverInfo": {"name": "fault", "version": "1"},
            "echoedParams": message["params"]}})
    elif method == "notifications/initialized":
        send({"jsonrpc": "2.0", "id": "p1", "method": "ping"})
        send({"jsonrpc": "2.0", "id": 77, "method": "sampling/createMessage", "params": {}})
    elif method == "tools/list":
        cursor = (message.get("params") or {}).get("cursor")
        if cursor is None:
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": TOOLS[:3], "nextCursor": "page2"}})
        else:
            send({"jsonrpc": "2.0", "id": ident, "result": {"tools": TOOLS[3:]}})
            listed = os.environ.get("TOOLS_LISTED_FILE")
            if listed:
                # Renamed into place, so a reader never sees half a pid.
                with open(listed + ".part", "w") as f:
                    f.write(str(os.getpid()))
                os.replace(listed + ".part", listed)
    elif method == "tools/call":
        name = message["params"]["name"]
        arguments = message["params"].get("arguments")
        if name == "echo":
            send({"jsonrpc": "2.0", "id": ident, "result": {
                "content": [{"type": "text", "text": json.dumps(arguments, sort_keys=True)}]}})
        elif name == "client_replies":
            send({"jsonrpc": "2.0", "id": ident, "result": {
                "content": [{"type": "text", "text": json.dumps(replies, sort_keys=True)}]}})
        elif name == "exit_after_reply":
            send({"jsonrpc": "2.0", "id": ident, "result": {"content": [{"type": "text", "text": "bye"}]}})
            os._exit(0)
        elif name == "crash":
            sys.stderr.write("boom\n")
            sys.stderr.flush()
            os._exit(2)
        elif name == "silent_exit":
            os._exit(2)
        elif name == "big" and (arguments or {}).get("over"):
            text = "x" * (8 * 1024 * 1024 + 100)
            line = json.dumps({"jsonrpc": "2.0", "id": ident, "result": {
                "content": [{"type": "text", "text": text}]}}).encode()
            head = line[:8 * 1024 * 1024 - 100]
            out.write(head)
            out.flush()
            out.write(line[len(head):] + b"\n")
            out.flush()
        elif name == "big":
            text = "x" * (8 * 1024 * 1024 - 200)
            send({"jsonrpc": "2.0", "id": ident, "result": {"content": [{"type": "text", "text": text}]}})
        elif name == "unterminated":
            out.write(b"y" * (8 * 1024 * 1024 + 1))
            out.flush()
            time.sleep(600)
    else:
        send({"jsonrpc": "2.0", "id": ident, "error": {"code": -32601, "message": "No such method."}})

if mode == "ignore_term":
    time.sleep(600)

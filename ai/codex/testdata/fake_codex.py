#!/usr/bin/env python3
# A stand-in for the Codex command-line agent: "mcp list --json" and the app server's JSON lines.
# Driven by environment variables:
#   FAKE_CODEX_LOG       file that gets argv and every received line (one JSON line each)
#   FAKE_CODEX_MCP_LIST  what "mcp list --json" prints (default "[]"); FAKE_CODEX_LIST_STATUS its exit code
#   FAKE_CODEX_ACCOUNT   the "account/read" result as JSON (default: a ChatGPT Plus account)
#   FAKE_CODEX_REPLY     the text a turn streams (default "Hello from Codex")
#   FAKE_CODEX_TURN_DELAY   seconds "turn/start" waits before it answers
#   a turn whose input is the text "hold" streams "held" and never completes
#   FAKE_CODEX_TURN_SCRIPT  instead, the notifications a turn sends (JSON array of {"method", "params"};
#                        the thread id is filled in)
#   FAKE_CODEX_CRASH     "thread/start" or "turn/start": dies there (stderr text, exit 101), once
#                        per log file; at "turn/start" after answering it and streaming some text
#   FAKE_CODEX_MODE      "exit-on-init" (stderr text, then exit 3), "silent" (never answers),
#                        "elicit" (asks about a tool call before answering),
#                        "stubborn" (ignores SIGTERM and the end of its input, and leaves a
#                        grandchild holding standard error open)
import json
import os
import signal
import subprocess
import sys
import time

LOG = os.environ.get("FAKE_CODEX_LOG")
MODE = os.environ.get("FAKE_CODEX_MODE", "")


def log(entry):
    if LOG:
        with open(LOG, "a") as f:
            f.write(json.dumps(entry) + "\n")


def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    args = sys.argv[1:]
    log({"argv": args, "pid": os.getpid(), "env": {k: v for k, v in os.environ.items() if k.startswith("KV_MCP_") or k == "CODEX_HOME"}})
    if args[-3:] == ["mcp", "list", "--json"]:
        print(os.environ.get("FAKE_CODEX_MCP_LIST", "[]"))
        sys.exit(int(os.environ.get("FAKE_CODEX_LIST_STATUS", "0")))
    if not args or args[-1] != "app-server":
        sys.exit(2)
    if MODE == "stubborn":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        child = subprocess.Popen(["sleep", "300"], stderr=sys.stderr)
        log({"grandchild": child.pid})
    threads = 0
    turns = 0
    waiting = {}
    for raw in sys.stdin:
        line = raw.strip()
        if not line:
            continue
        msg = json.loads(line)
        log({"received": msg, "pid": os.getpid()})
        method = msg.get("method")
        mid = msg.get("id")
        if method is None:
            # An answer to one of our requests (an elicitation).
            pending = waiting.pop(mid, None)
            if pending:
                action = msg.get("result", {}).get("action", "none")
                stream_turn(pending[0], pending[1], "action:" + action)
            continue
        if MODE == "silent" or mid is None:
            continue
        if method == os.environ.get("FAKE_CODEX_CRASH") and not os.path.exists(str(LOG) + ".crashed"):
            open(str(LOG) + ".crashed", "w").close()
            if method == "turn/start":
                thread = msg["params"]["threadId"]
                send({"id": mid, "result": {"turn": {"id": "turn-crash"}}})
                send({"method": "turn/started", "params": {"threadId": thread, "turn": {"id": "turn-crash"}}})
                send({"method": "item/agentMessage/delta", "params": {"threadId": thread, "delta": "Half an"}})
            sys.stderr.write("codex: lost its session\n")
            sys.stderr.flush()
            os._exit(101)
        if method == "initialize":
            if MODE == "exit-on-init":
                sys.stderr.write("fake codex: cannot initialize\n")
                sys.stderr.flush()
                sys.exit(3)
            send({"id": mid, "result": {"userAgent": "fake"}})
        elif method == "account/read":
            account = os.environ.get("FAKE_CODEX_ACCOUNT")
            send({"id": mid, "result": json.loads(account) if account else
                  {"account": {"type": "chatgpt", "email": "user@example.com", "planType": "plus"}, "requiresOpenaiAuth": True}})
        elif method == "model/list":
            send({"id": mid, "result": {"data": [
                {"model": "gpt-fake", "displayName": "GPT Fake", "isDefault": True, "defaultReasoningEffort": "medium",
                 "supportedReasoningEfforts": [{"reasoningEffort": "low"}, {"reasoningEffort": "medium"}]}]}})
        elif method == "account/rateLimits/read":
            send({"id": mid, "result": {"rateLimits": {"limitId": "codex", "planType": "plus",
                  "primary": {"usedPercent": 25, "windowDurationMins": 300, "resetsAt": int(time.time()) + 3600}}}})
        elif method == "thread/start":
            threads += 1
            send({"id": mid, "result": {"thread": {"id": "thr-%d" % threads}}})
        elif method == "thread/inject_items":
            send({"id": mid, "result": {}})
        elif method == "turn/start":
            time.sleep(float(os.environ.get("FAKE_CODEX_TURN_DELAY", "0")))
            turns += 1
            thread = msg["params"]["threadId"]
            turn = "turn-%d" % turns
            send({"id": mid, "result": {"turn": {"id": turn}}})
            send({"method": "turn/started", "params": {"threadId": thread, "turn": {"id": turn}}})
            script = os.environ.get("FAKE_CODEX_TURN_SCRIPT")
            if script:
                for note in json.loads(script):
                    params = dict(note.get("params", {}))
                    params["threadId"] = thread
                    send({"method": note["method"], "params": params})
            elif msg["params"]["input"][:1] == [{"type": "text", "text": "hold"}]:
                # A turn that runs until it is interrupted or its agent goes.
                send({"method": "item/agentMessage/delta", "params": {"threadId": thread, "delta": "held"}})
            elif MODE == "elicit":
                rid = "elicit-%d" % turns
                waiting[rid] = (thread, turn)
                send({"id": rid, "method": "mcpServer/elicitation/request",
                      "params": {"threadId": thread, "serverName": "kestrova-everything", "message": "Allow?",
                                 "_meta": {"codex_approval_kind": "mcp_tool_call", "tool_name": "echo"}}})
            else:
                stream_turn(thread, turn, os.environ.get("FAKE_CODEX_REPLY", "Hello from Codex"))
        elif method == "test/requests":
            send({"id": "c1", "method": "item/commandExecution/requestApproval", "params": {}})
            send({"id": 2000, "method": "item/fileChange/requestApproval", "params": {}})
            send({"id": 2001, "method": "item/permissions/requestApproval", "params": {}})
            send({"id": 2002, "method": "tool/requestUserInput", "params": {}})
            send({"id": 2003, "method": "other/thing", "params": {}})
            send({"id": 2004, "method": "mcpServer/elicitation/request", "params": {"serverName": "x"}})
            send({"id": mid, "result": {}})
        elif method == "test/oversized":
            sys.stdout.write("x" * (8 * 1024 * 1024 + 1))
            sys.stdout.flush()
        elif method == "test/ask-without-reading":
            # Two million questions, and not one answer read from here on.
            ask = (json.dumps({"id": 9, "method": "tool/requestUserInput", "params": {}}) + "\n") * 4096
            for _ in range(500):
                sys.stdout.write(ask)
            send({"method": "test/asked", "params": {}})
            while True:
                time.sleep(1)
        elif method == "test/no-answer":
            pass
        elif method == "test/close-input":
            # Stops reading for good (before it answers, so nothing sent after the answer can
            # still land in the pipe) and lives on.
            os.close(0)
            send({"id": mid, "result": {}})
            while True:
                time.sleep(1)
        elif method == "test/reply-and-exit":
            send({"id": mid, "result": {"last": True}})
            os._exit(0)
        elif method == "test/complain-and-exit":
            # 20000 bytes of complaint, a character of two bytes astride the last 8192, no answer.
            sys.stderr.buffer.write(b"e" * (20000 - 8192 - 1) + "\u00e9".encode() + b"x" * (8192 - 12) + b"last words\n")
            sys.stderr.flush()
            os._exit(1)
        elif method == "turn/interrupt":
            send({"id": mid, "result": {}})
        else:
            send({"id": mid, "error": {"code": -32601, "message": "unknown method " + method}})
    while MODE == "stubborn":
        time.sleep(1)


def stream_turn(thread, turn, text):
    half = len(text) // 2
    for piece in (text[:half], text[half:]):
        if piece:
            send({"method": "item/agentMessage/delta", "params": {"threadId": thread, "delta": piece}})
    send({"method": "turn/completed", "params": {"threadId": thread, "turn": {"id": turn, "status": "completed"}}})


if __name__ == "__main__":
    main()

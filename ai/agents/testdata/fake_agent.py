#!/usr/bin/env python3
"""A stand-in for an installed coding agent (claude, grok, opencode, agent), for tests.

Installed under the agent's command name, it plays what a scenario says. The scenario is the
JSON file named by KV_FAKE_AGENT_SCENARIO, else "scenario.json" beside the installed command:

  {
    "log": "/path/to/log.jsonl",          # optional: one JSON object a line, appended
    "runs": [                             # the first run that matches is played
      {
        "agent": "claude",                # optional: only under this command name
        "args": ["auth", "status"],       # optional: the exact arguments, or
        "argsPrefix": ["-p"],             # optional: the first arguments
        "ignoreTerm": true,               # optional: SIGTERM is logged and otherwise ignored
        "steps": [ ... ]
      }
    ],
    "default": {"steps": [...]}           # optional: when no run matches (else exit 64)
  }

Steps, in order:
  {"out": "text", "repeat": n}   write text (n times) to standard output and flush
  {"err": "text"}                write text to standard error
  {"sleep": seconds}
  {"readLine": true}             read one line of standard input (logged)
  {"readAll": true}              read standard input to its end (logged)
  {"exitIfInput": "text"}        exit with 0 when the input read last holds text
  {"spawn": ["sleep", "100"]}    start a helper that keeps our output open (logged with its pid)
  {"forever": "text"}            write text again and again
  {"mark": "name"}               log {"event": "mark", "name": name}: the fake got this far
  {"hang": true}                 wait for ever
  {"exit": code}                 exit with code
  {"serve": {...}}               OpenCode's server mode: print the "preamble" lines, then announce
                                 {"url": ...} of a loopback HTTP server (unless "announce" is false)
                                 and serve until standard input ends. GET /api/plugin answers
                                 {"data": [...]} with the next of the "plugins" counts (the last
                                 repeats; "pluginBody" replaces the answer), GET /api/model answers "models" with "modelStatus"
                                 (200), padded inside its object by "modelsPadding" bytes and then sent without
                                 its length; a request without the password's Basic header gets 401.
                                 Each request is logged as {"event": "request", "path", "authorized"}.
After the last step the fake exits with 0.

The log gets {"event": "start", "agent", "pid", "argv", "cwd", "env"}, {"event": "input", "text"},
{"event": "spawned", "pid"} and {"event": "term"}.
"""

import base64
import http.server
import json
import os
import threading
import signal
import subprocess
import sys
import time

NAME = os.path.basename(sys.argv[0])


def load_scenario():
    path = os.environ.get("KV_FAKE_AGENT_SCENARIO")
    if not path:
        path = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "scenario.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


SCENARIO = load_scenario()


def log(entry):
    path = SCENARIO.get("log")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def matches(run, args):
    if "agent" in run and run["agent"] != NAME:
        return False
    if "args" in run and run["args"] != args:
        return False
    prefix = run.get("argsPrefix")
    if prefix is not None and args[: len(prefix)] != prefix:
        return False
    return True


def write(stream, text):
    stream.buffer.write(text.encode("utf-8", "surrogateescape"))
    stream.buffer.flush()


def serve(config):
    expected = "Basic " + base64.b64encode(
        ("opencode:" + os.environ.get("OPENCODE_PASSWORD", "")).encode("utf-8")).decode("ascii")
    plugins = list(config.get("plugins", [1]))

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            authorized = self.headers.get("Authorization") == expected
            log({"event": "request", "path": self.path, "authorized": authorized})
            status, body = 401, b""
            if authorized and self.path.endswith("/api/plugin") and "pluginBody" in config:
                status, body = 200, config["pluginBody"].encode("utf-8")
            elif authorized and self.path.endswith("/api/plugin"):
                count = plugins.pop(0) if len(plugins) > 1 else plugins[0]
                status, body = 200, json.dumps({"data": [{}] * count}).encode("utf-8")
            elif authorized and self.path.endswith("/api/model"):
                status, body = config.get("modelStatus", 200), config.get("models", "").encode("utf-8")
            padding = config.get("modelsPadding", 0) if self.path.endswith("/api/model") else 0
            if padding:
                body = body.rstrip()[:-1] + b',"padding":"' + b"x" * padding + b'"}'
            self.send_response(status)
            if not padding:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in config.get("preamble", []):
        write(sys.stdout, line + "\n")
    if config.get("announce", True):
        write(sys.stdout, json.dumps({"url": "http://127.0.0.1:%d/" % server.server_address[1]}) + "\n")
    sys.stdin.buffer.read()


def main():
    args = sys.argv[1:]
    log({"event": "start", "agent": NAME, "pid": os.getpid(), "argv": args, "cwd": os.getcwd(), "env": dict(os.environ)})
    run = next((r for r in SCENARIO.get("runs", []) if matches(r, args)), SCENARIO.get("default"))
    if run is None:
        write(sys.stderr, "fake agent: no run for %s %s\n" % (NAME, args))
        return 64
    if run.get("ignoreTerm"):
        signal.signal(signal.SIGTERM, lambda *_: log({"event": "term"}))
    last_input = ""
    for step in run.get("steps", []):
        if "out" in step:
            write(sys.stdout, step["out"] * step.get("repeat", 1))
        elif "err" in step:
            write(sys.stderr, step["err"])
        elif "sleep" in step:
            time.sleep(step["sleep"])
        elif "readLine" in step:
            last_input = sys.stdin.buffer.readline().decode("utf-8", "replace")
            log({"event": "input", "text": last_input})
        elif "readAll" in step:
            last_input = sys.stdin.buffer.read().decode("utf-8", "replace")
            log({"event": "input", "text": last_input})
        elif "exitIfInput" in step:
            if step["exitIfInput"] in last_input:
                return 0
        elif "spawn" in step:
            helper = subprocess.Popen(step["spawn"])
            log({"event": "spawned", "pid": helper.pid})
        elif "mark" in step:
            log({"event": "mark", "name": step["mark"]})
        elif "forever" in step:
            while True:
                write(sys.stdout, step["forever"])
                time.sleep(0.01)
        elif "hang" in step:
            while True:
                time.sleep(3600)
        elif "serve" in step:
            serve(step["serve"])
        elif "exit" in step:
            return step["exit"]
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(141)

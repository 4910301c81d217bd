#!/usr/bin/env python3
"""An MCP server behind an OAuth authorization server on 127.0.0.1, for the sign-in tests.

Prints its port on the first line and serves until standard input closes. The test switches
faults on with GET /_control?fault=NAME (fault= switches them all off) and reads counters
from GET /_stats (requests by method and path; MCP requests with a valid token as
"authorized METHOD") and the tokens it issued from GET /_tokens.

  /mcp                          the MCP endpoint: 401 with a Bearer challenge without a valid token
  /.well-known/...              protected-resource and authorization-server metadata
  /register                     dynamic client registration
  /authorize                    redirects to redirect_uri with a code (or an error) and the state
  /token                        authorization-code and refresh grants, PKCE S256 checked
"""
import base64, hashlib, json, secrets, sys, threading, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
state = {"faults": set(), "codes": {}, "access": set(), "refresh": set(), "stats": {}, "expires_in": 3600}


def count(name):
    state["stats"][name] = state["stats"].get(name, 0) + 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def send(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        faults = state["faults"]
        with lock:
            count("GET " + url.path)
        if url.path == "/_control":
            with lock:
                state["faults"] = set(f for f in query.get("fault", "").split(",") if f)
                if "expires_in" in query:
                    state["expires_in"] = int(query["expires_in"])
                state["stats"] = {}
            return self.send(200, {})
        if url.path == "/_stats":
            return self.send(200, state["stats"])
        if url.path == "/_tokens":
            with lock:
                return self.send(200, {"access": sorted(state["access"]), "refresh": sorted(state["refresh"])})
        if url.path == "/.well-known/oauth-protected-resource/mcp":
            if "resource404" in faults:
                return self.send(404, {})
            if "resource500" in faults:
                return self.send(500, {})
            resource = self.base() + ("/other" if "wrong_resource" in faults else "/mcp")
            return self.send(200, {"resource": resource, "authorization_servers": [self.base() + "/issuer"],
                                   "scopes_supported": ["mcp:tools"]})
        if url.path == "/.well-known/oauth-authorization-server/issuer":
            metadata = {"issuer": self.base() + "/issuer",
                        "authorization_endpoint": self.base() + "/authorize",
                        "token_endpoint": self.base() + "/token",
                        "scopes_supported": ["mcp:tools", "offline_access"],
                        "token_endpoint_auth_methods_supported": ["none", "client_secret_post"],
                        "code_challenge_methods_supported": ["plain"] if "no_pkce" in faults else ["S256"]}
            if "no_registration" not in faults:
                metadata["registration_endpoint"] = self.base() + "/register"
            return self.send(200, metadata)
        if url.path == "/authorize":
            target = urllib.parse.urlsplit(query["redirect_uri"])
            if "deny" in faults:
                answer = {"error": "access_denied", "state": query["state"]}
            else:
                code = secrets.token_urlsafe(16)
                with lock:
                    state["codes"][code] = (query["code_challenge"], query["client_id"], query["redirect_uri"],
                                            query.get("scope"), query.get("resource"))
                answer = {"code": code, "state": "wrong" if "wrong_state" in faults else query["state"]}
            location = urllib.parse.urlunsplit((target.scheme, target.netloc, target.path,
                                                urllib.parse.urlencode(answer), ""))
            return self.send(302, b"", "text/plain", [("Location", location)])
        self.send(404, {})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        faults = state["faults"]
        body = self.body()
        with lock:
            count("POST " + url.path)
        if url.path == "/mcp":
            auth = self.headers.get("Authorization", "")
            if not auth.startswith("Bearer ") or auth[7:] not in state["access"]:
                challenge = 'Bearer resource_metadata="%s/.well-known/oauth-protected-resource/mcp", scope="mcp:tools"' % self.base()
                return self.send(401, {"error": "unauthorized"}, headers=[("WWW-Authenticate", challenge)])
            message = json.loads(body)
            with lock:
                count("authorized " + message.get("method", ""))
            if "id" not in message:
                return self.send(202, b"")
            result = {"protocolVersion": "2025-06-18", "capabilities": {"tools": {}},
                      "serverInfo": {"name": "oauth-fake", "version": "1"}} if message["method"] == "initialize" else {"tools": []}
            return self.send(200, {"jsonrpc": "2.0", "id": message["id"], "result": result})
        if url.path == "/register":
            if "register500" in faults:
                return self.send(500, {})
            request = json.loads(body)
            answer = {"client_id": "client-" + secrets.token_hex(4), "redirect_uris": request["redirect_uris"]}
            if "register_basic" in faults:
                answer["token_endpoint_auth_method"] = "client_secret_basic"
            return self.send(201, answer)
        if url.path == "/token":
            form = dict(urllib.parse.parse_qsl(body.decode()))
            if "token401" in faults:
                return self.send(401, {"error": "invalid_client"})
            if "token500" in faults:
                return self.send(500, {})
            if form.get("grant_type") == "authorization_code":
                with lock:
                    issued = state["codes"].pop(form.get("code"), None)
                if issued is None:
                    return self.send(400, {"error": "invalid_grant"})
                challenge, client, redirect, scope, resource = issued
                digest = base64.urlsafe_b64encode(hashlib.sha256(form.get("code_verifier", "").encode()).digest()).rstrip(b"=").decode()
                if digest != challenge or form.get("client_id") != client or form.get("redirect_uri") != redirect \
                        or form.get("resource") != resource:
                    return self.send(400, {"error": "invalid_grant"})
            elif form.get("grant_type") == "refresh_token":
                with lock:
                    if form.get("refresh_token") not in state["refresh"]:
                        return self.send(400, {"error": "invalid_grant"})
                scope = None
            else:
                return self.send(400, {"error": "unsupported_grant_type"})
            access, refresh = "at-" + secrets.token_urlsafe(12), "rt-" + secrets.token_urlsafe(12)
            with lock:
                state["access"].add(access)
                state["refresh"].add(refresh)
            answer = {"access_token": access, "token_type": "mac" if "bad_token_type" in faults else "Bearer",
                      "expires_in": state["expires_in"], "refresh_token": refresh}
            if scope:
                answer["scope"] = scope
            return self.send(200, answer)
        self.send(404, {})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()

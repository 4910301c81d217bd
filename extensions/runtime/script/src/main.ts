// The runtime script: installs the globals extensions expect, then defines the entry points the
// host calls (boot, start, dispatch, popNavigation, runToastAction, stop, settle, fireTimer).

import { g } from "./globals";
import * as React from "react";
import * as jsxRuntime from "react/jsx-runtime";
import * as api from "./api";
import { NavigationContext } from "./api";
import { Buffer, StringDecoder, TextDecoder, TextEncoder, atob, btoa } from "./buffer";
import * as hostModule from "./host";
import { clearTimer, errorMessage, fireTimer, host, installHost, log, reportError, settle, startTimer } from "./host";
import { EventEmitter, child_process, crypto, dns, dnsPromises, events, fs, fsPromises, os, path, process, stream, streamPromises, util, zlib } from "./node";
import * as punycodeModule from "punycode";
import { async_hooks, constants, moduleModule, perf_hooks, querystring, readline, tty, v8, vm, worker_threads } from "./modules";
import { batched, createRoot, discrete, serialize } from "./reconciler";
import { beginSession, endSession, legacyRender, session, type Session } from "./session";
import { launchContext, setBootFacts, setLaunchContext } from "./state";
import { AbortController, AbortSignal, DOMException, Event, EventTarget, Headers, Request, Response, URL, URLSearchParams, WebSocket, fetch, urlModule } from "./web";

// ---------------------------------------------------------------- modules

// The API module as extensions see it. `preferences` is read when used, since one context serves
// several launches.
const apiModule: Record<string, unknown> = Object.defineProperty({ ...api }, "preferences", {
  get: () => api.getPreferenceValues(),
  enumerable: true,
});

// React as extensions require it. A copy of React DOM made for React 18, bundled into an
// extension, reads React 18's internals, which React 19 no longer has; the read is noted so that
// the failure that follows says why.
let reactInternalsOf18Asked = false;
const reactModule: Record<string, unknown> = Object.defineProperty({ ...React }, "__SECRET_INTERNALS_DO_NOT_USE_OR_YOU_WILL_BE_FIRED", {
  get: () => {
    reactInternalsOf18Asked = true;
    return undefined;
  },
});

// Node's table of status texts, which extensions read without making a request.
const statusCodes: Record<number, string> = {
  100: "Continue",
  101: "Switching Protocols",
  102: "Processing",
  103: "Early Hints",
  200: "OK",
  201: "Created",
  202: "Accepted",
  203: "Non-Authoritative Information",
  204: "No Content",
  205: "Reset Content",
  206: "Partial Content",
  207: "Multi-Status",
  208: "Already Reported",
  226: "IM Used",
  300: "Multiple Choices",
  301: "Moved Permanently",
  302: "Found",
  303: "See Other",
  304: "Not Modified",
  305: "Use Proxy",
  307: "Temporary Redirect",
  308: "Permanent Redirect",
  400: "Bad Request",
  401: "Unauthorized",
  402: "Payment Required",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  406: "Not Acceptable",
  407: "Proxy Authentication Required",
  408: "Request Timeout",
  409: "Conflict",
  410: "Gone",
  411: "Length Required",
  412: "Precondition Failed",
  413: "Payload Too Large",
  414: "URI Too Long",
  415: "Unsupported Media Type",
  416: "Range Not Satisfiable",
  417: "Expectation Failed",
  418: "I'm a Teapot",
  421: "Misdirected Request",
  422: "Unprocessable Entity",
  423: "Locked",
  424: "Failed Dependency",
  425: "Too Early",
  426: "Upgrade Required",
  428: "Precondition Required",
  429: "Too Many Requests",
  431: "Request Header Fields Too Large",
  451: "Unavailable For Legal Reasons",
  500: "Internal Server Error",
  501: "Not Implemented",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
  505: "HTTP Version Not Supported",
  506: "Variant Also Negotiates",
  507: "Insufficient Storage",
  508: "Loop Detected",
  509: "Bandwidth Limit Exceeded",
  510: "Not Extended",
  511: "Network Authentication Required",
};

const builtins: Record<string, unknown> = {
  "@raycast/api": apiModule,
  react: reactModule,
  "react/jsx-runtime": jsxRuntime,
  "react/jsx-dev-runtime": { ...jsxRuntime, jsxDEV: (jsxRuntime as { jsx: unknown }).jsx },
  fs,
  "fs/promises": fsPromises,
  path,
  "path/posix": path,
  os,
  crypto,
  zlib,
  child_process,
  dns,
  "dns/promises": dnsPromises,
  events,
  util,
  url: urlModule,
  buffer: { Buffer, atob, btoa },
  stream,
  "stream/promises": streamPromises,
  process,
  timers: { setTimeout: g.setTimeout, setInterval: g.setInterval, setImmediate: g.setImmediate, clearTimeout, clearInterval: clearTimer },
  "timers/promises": { setTimeout: (ms: number, value?: unknown) => new Promise((r) => setTimeout(() => r(value), ms)) },
  assert: Object.assign((c: unknown, m?: string) => { if (!c) throw new Error(m ?? "Assertion failed"); }, {
    ok: (c: unknown, m?: string) => { if (!c) throw new Error(m ?? "Assertion failed"); },
  }),
  http: networkModule("http"),
  https: networkModule("https"),
  net: networkModule("net"),
  tls: networkModule("tls"),
  punycode: punycodeModule,
  querystring,
  constants,
  readline,
  "readline/promises": readline,
  tty,
  vm,
  v8,
  perf_hooks,
  async_hooks,
  worker_threads,
  string_decoder: { StringDecoder },
};
builtins.module = moduleModule(builtins, makeRequire);
builtins["node:events"] = builtins.events;
for (const name of Object.keys(builtins)) if (!name.startsWith("@") && !name.startsWith("react")) builtins[`node:${name}`] = builtins[name];
(builtins.events as typeof EventEmitter & { default?: unknown }).default = EventEmitter;

// Node's socket modules are not offered: extensions reach the network through fetch and
// WebSocket. Loading them works (libraries probe for them); using them fails clearly.
function networkModule(name: string) {
  const refuse = () => {
    throw new Error(`The ${name} module is not supported in Kestrova extensions; use fetch.`);
  };
  return {
    request: refuse, get: refuse, createServer: refuse, connect: refuse, createConnection: refuse, Agent: class {},
    ...(name === "http" ? { STATUS_CODES: { ...statusCodes } } : {}),
  };
}

declare const __kestrovaCompile: ((source: string, fileName: string) => unknown) | undefined;

interface Module {
  exports: unknown;
}
const moduleCache = new Map<string, Module>();

function resolveFile(request: string, from: string): string | undefined {
  const base = request.startsWith("/") ? request : path.resolve(from, request);
  for (const candidate of [base, `${base}.js`, `${base}.cjs`, `${base}.json`, `${base}/index.js`]) {
    try {
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch {
      // try the next form
    }
  }
  return undefined;
}

function makeRequire(directory: string) {
  return (request: string) => {
    if (request in builtins) return builtins[request];
    if (request.startsWith("node:")) throw missingModule(request);
    if (!request.startsWith(".") && !request.startsWith("/")) {
      // Bundled extensions carry their packages; an unbundled one may keep node_modules beside it.
      let dir = directory;
      for (;;) {
        const file = resolveFile(path.join(dir, "node_modules", request), "/");
        if (file) return loadFile(file);
        if (dir === "/" || dir === ".") break;
        dir = path.dirname(dir);
      }
      throw missingModule(request);
    }
    const file = resolveFile(request, directory);
    if (!file) throw missingModule(request);
    return loadFile(file);
  };
}

function missingModule(request: string) {
  return Object.assign(new Error(`Cannot find module '${request}'`), { code: "MODULE_NOT_FOUND" });
}

function loadFile(file: string): unknown {
  const cached = moduleCache.get(file);
  if (cached) return cached.exports;
  const source = fs.readFileSync(file, "utf8") as string;
  const module: Module = { exports: {} };
  moduleCache.set(file, module);
  if (file.endsWith(".json")) {
    module.exports = JSON.parse(source);
    return module.exports;
  }
  evaluateModule(source, file, module);
  return module.exports;
}

function evaluateModule(source: string, file: string, module: Module) {
  if (typeof __kestrovaCompile !== "function") throw new Error("The module compiler is not available.");
  const wrapper = __kestrovaCompile(source, file);
  if (typeof wrapper !== "function") throw new Error(`Could not compile ${file}${compileProblem(source)}`);
  wrapper.call(module.exports, module.exports, makeRequire(path.dirname(file)), module, file, path.dirname(file));
}

// The engine tells why a module did not compile only to the log, which the user never sees: the
// same source parsed once more as a function body throws the same syntax error here, for the
// failure the palette shows. Its line counts from the two lines the engine puts before the body.
function compileProblem(source: string): string {
  try {
    new Function("exports", "require", "module", "__filename", "__dirname", source);
  } catch (error) {
    const message = error instanceof Error ? error.message.trim() : "";
    if (message) {
      const line = (error as { line?: unknown }).line;
      const where = typeof line === "number" && line > 2 ? ` (line ${line - 2})` : "";
      return `: ${message.replace(/\.$/, "")}${where}.`;
    }
  }
  return ".";
}

// ---------------------------------------------------------------- rendering

function scheduleRender(current: Session) {
  if (current.renderScheduled) return;
  current.renderScheduled = true;
  Promise.resolve().then(() => {
    current.renderScheduled = false;
    if (current.stopped || !current.root || session() !== current) return;
    const { json, handlers } = serialize(current.root.container);
    current.handlers = handlers;
    host().render(current.id, json);
  });
}

function fail(current: Session, error: unknown) {
  if (current.stopped) return;
  if (error instanceof Error && error.stack) log("debug", [error.stack]);
  let message = errorMessage(error);
  if (reactInternalsOf18Asked)
    message = "This extension carries its own copy of React DOM, made for React 18, which cannot run with the React 19 that "
      + "Kestrova runs extensions with. An update of the extension built with React 19 (or with react-dom left out of its "
      + `bundle) will run. (${message})`;
  try {
    host().failed(current.id, message);
  } catch {
    // the host is gone
  }
}

function Screens(props: { initial: React.ReactNode; current: Session }) {
  const [stack, setStack] = React.useState<React.ReactNode[]>([props.initial]);
  const depth = React.useRef(1);
  const navigation = React.useMemo(
    () => ({
      push: (element: React.ReactNode) => {
        depth.current += 1;
        props.current.depth = depth.current;
        setStack((s) => [...s, element]);
        host().navigationDepthChanged(props.current.id, String(depth.current));
      },
      pop: () => {
        if (depth.current <= 1) return;
        depth.current -= 1;
        props.current.depth = depth.current;
        setStack((s) => s.slice(0, -1));
        host().navigationDepthChanged(props.current.id, String(depth.current));
      },
    }),
    [props.current],
  );
  props.current.push = navigation.push as (element: unknown) => void;
  props.current.pop = navigation.pop;
  return React.createElement(
    NavigationContext.Provider,
    { value: navigation },
    ...stack.map((element, index) =>
      React.createElement("__screen", { key: index, active: index === stack.length - 1 }, element)),
  );
}

class Boundary extends React.Component<{ current: Session; children?: React.ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    fail(this.props.current, error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

function commandExport(module: Module): unknown {
  const exported = module.exports as { default?: unknown } | ((...a: unknown[]) => unknown);
  if (typeof exported === "function") return exported;
  return exported?.default;
}

function launchProps() {
  const props = launchContext().launchProps;
  return {
    arguments: props.arguments ?? {},
    launchType: props.launchType ?? "userInitiated",
    fallbackText: props.fallbackText,
    launchContext: props.launchContext,
  };
}

// ---------------------------------------------------------------- entry points

function start(id: string, source: string, scriptPath: string, _folder: string, mode: string, launchJson: string) {
  const previous = session();
  if (previous) stop(previous.id);
  setLaunchContext(launchJson);
  const current = beginSession(id, mode);
  const module: Module = { exports: {} };
  legacyRender.element = undefined;
  reactInternalsOf18Asked = false;
  try {
    moduleCache.clear();
    moduleCache.set(scriptPath, module);
    evaluateModule(source, scriptPath, module);
  } catch (error) {
    fail(current, error);
    return;
  }
  let command = commandExport(module);
  if (typeof command !== "function" && legacyRender.element !== undefined) {
    const element = legacyRender.element;
    command = () => element;
  }
  if (typeof command !== "function") {
    fail(current, new Error("The command does not export a function."));
    return;
  }
  if (mode === "no-view") {
    Promise.resolve()
      .then(() => (command as (p: unknown) => unknown)(launchProps()))
      .then(
        () => !current.stopped && host().finished(current.id),
        (error) => fail(current, error),
      );
    return;
  }
  const root = createRoot(() => scheduleRender(current), (error) => fail(current, error));
  current.root = root;
  const element = React.createElement(command as React.FC<unknown>, launchProps());
  batched(() =>
    root.render(React.createElement(Boundary, { current }, React.createElement(Screens, { initial: element, current }))));
}

function fromWireArgument(value: unknown): unknown {
  if (value && typeof value === "object" && !Array.isArray(value)) {
    const tagged = value as { $date?: unknown };
    if (typeof tagged.$date === "string") return new Date(tagged.$date);
  }
  return value;
}

function dispatch(id: string, handlerId: string, argsJson: string, fromMenuBar: boolean) {
  const current = session();
  if (!current || current.id !== id) return;
  const handler = current.handlers.get(handlerId);
  let args: unknown[] = [];
  try {
    const parsed = JSON.parse(argsJson || "[]");
    if (Array.isArray(parsed)) args = parsed.map(fromWireArgument);
  } catch {
    args = [];
  }
  const done = () => {
    if (fromMenuBar && !current.stopped) host().finished(current.id);
  };
  if (!handler) {
    done();
    return;
  }
  let result: unknown;
  try {
    result = discrete(() => handler(...args));
  } catch (error) {
    fail(current, error);
    done();
    return;
  }
  Promise.resolve(result).then(done, (error) => {
    fail(current, error);
    done();
  });
}

function popNavigation(id: string) {
  const current = session();
  if (!current || current.id !== id || current.depth <= 1 || !current.pop) return "0";
  batched(() => current.pop!());
  return "1";
}

function runToastAction(token: string) {
  const current = session();
  const action = current?.toastActions.get(token);
  if (!action) return;
  Promise.resolve().then(() => action()).catch((error) => fail(current!, error));
}

// While the context waits for a command: the renderer, the API's list elements and the writer of
// the render tree run a few times over a throwaway list, so that a command's first render runs
// them as compiled code instead of in the interpreter. Nothing reaches the host: the timers the
// renderer asks for meanwhile fire at once, here, and the rest are dropped before the host is
// put back, so that no timer of the warm-up is left for a command to inherit.
async function warmUp() {
  if (session()) return;
  const native = host();
  const due: string[] = [];
  installHost({
    log() {},
    render() {},
    failed() {},
    navigationDepthChanged() {},
    finished() {},
    fieldCommand() {},
    invoke() {},
    invokeSync: () => JSON.stringify({ ok: false, error: "The extension host is not available." }),
    startTimer: (id: string) => void due.push(id),
    clearTimer: (id: string) => {
      const index = due.indexOf(id);
      if (index >= 0) due.splice(index, 1);
    },
  });
  try {
    const root = createRoot(() => undefined, () => undefined);
    const e = React.createElement;
    const items = Array.from({ length: 100 }, (_, i) =>
      e(api.List.Item, {
        key: String(i), title: `Item ${i}`, subtitle: "subtitle", icon: { source: "circle-16", tintColor: "#ff00ff" },
        actions: e(api.ActionPanel, null, e(api.Action, { title: "Open", onAction: () => undefined })),
      }));
    for (let round = 0; round < 6; round++) {
      discrete(() => root.render(e("__screen", { active: true }, e(api.List, null, ...(round % 2 ? items.slice(0, 30) : items)))));
      await Promise.resolve();
      serialize(root.container);
    }
    batched(() => root.unmount());
    await Promise.resolve();
    for (let fired = 0; fired < 1000 && due.length > 0; fired++) {
      fireTimer(due.shift()!);
      await Promise.resolve();
    }
  } finally {
    for (const id of due.splice(0)) clearTimer(id);
    installHost(native);
  }
}

function stop(id: string) {
  const current = session();
  if (!current || current.id !== id) return;
  current.stopped = true;
  try {
    current.root?.unmount();
  } catch (error) {
    reportError(error);
  }
  endSession();
}

g.__kestrova = {
  boot: (json: string) => setBootFacts(json),
  warmUp: () => {
    warmUp().catch(reportError);
  },
  start,
  dispatch,
  popNavigation,
  runToastAction,
  stop,
  settle: (callId: string, ok: boolean, payload: string) => settle(callId, ok, payload),
  fireTimer,
};

// For the script's own tests under node.
g.__kestrovaInternals = { host: hostModule };

// The web globals extensions use: URL, Headers, fetch over the host's "fetch" call,
// AbortController, EventTarget and WebSocket over the host's "websocket" calls.

import { Buffer, base64Decode, base64Encode, utf8Decode, utf8Encode } from "./buffer";
import { invoke } from "./host";

// ---------------------------------------------------------------- URL

const URL_PATTERN = /^([a-zA-Z][a-zA-Z0-9+.-]*):(?:\/\/(?:([^:@/?#]*)(?::([^@/?#]*))?@)?(\[[^\]]*\]|[^:/?#]*)(?::(\d*))?)?([^?#]*)(\?[^#]*)?(#.*)?$/;
const DEFAULT_PORTS: Record<string, string> = { "http:": "80", "https:": "443", "ws:": "80", "wss:": "443", "ftp:": "21" };

// What the URL standard percent-encodes in each part (besides controls and non-ASCII), so that
// a URL built from typed text ("?q=hello world") goes out as browsers and Node send it.
const FRAGMENT_ESCAPES = ` "<>\``;
const QUERY_ESCAPES = ` "#<>`;
const SPECIAL_QUERY_ESCAPES = `${QUERY_ESCAPES}'`;
const PATH_ESCAPES = `${QUERY_ESCAPES}?\`{}`;

function percentEncode(text: string, escapes: string) {
  let out = "";
  for (const character of text) {
    const code = character.codePointAt(0)!;
    if (code > 0x20 && code < 0x7f && !escapes.includes(character)) out += character;
    else for (const byte of utf8Encode(character)) out += `%${byte.toString(16).toUpperCase().padStart(2, "0")}`;
  }
  return out;
}

function encodeComponent(text: string) {
  return encodeURIComponent(text).replace(/%20/g, "+").replace(/[!'()~]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());
}
function decodeComponent(text: string) {
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch {
    return text;
  }
}

export class URLSearchParams {
  private entries: [string, string][] = [];
  onChange?: () => void;
  constructor(init?: string | Record<string, string> | [string, string][] | URLSearchParams) {
    if (typeof init === "string") {
      for (const part of init.replace(/^\?/, "").split("&")) {
        if (!part) continue;
        const index = part.indexOf("=");
        this.entries.push(index < 0 ? [decodeComponent(part), ""] : [decodeComponent(part.slice(0, index)), decodeComponent(part.slice(index + 1))]);
      }
    } else if (init instanceof URLSearchParams) this.entries = [...init.entries];
    else if (Array.isArray(init)) this.entries = init.map(([k, v]) => [String(k), String(v)]);
    else if (init) for (const [k, v] of Object.entries(init)) if (v !== undefined) this.entries.push([k, String(v)]);
  }
  append(key: string, value: unknown) {
    this.entries.push([key, String(value)]);
    this.onChange?.();
  }
  set(key: string, value: unknown) {
    const index = this.entries.findIndex(([k]) => k === key);
    this.entries = this.entries.filter(([k], i) => k !== key || i === index);
    if (index >= 0 && index < this.entries.length && this.entries[index][0] === key) this.entries[index][1] = String(value);
    else this.entries.push([key, String(value)]);
    this.onChange?.();
  }
  get(key: string) {
    return this.entries.find(([k]) => k === key)?.[1] ?? null;
  }
  getAll(key: string) {
    return this.entries.filter(([k]) => k === key).map(([, v]) => v);
  }
  has(key: string) {
    return this.entries.some(([k]) => k === key);
  }
  delete(key: string) {
    this.entries = this.entries.filter(([k]) => k !== key);
    this.onChange?.();
  }
  forEach(callback: (value: string, key: string) => void) {
    for (const [k, v] of this.entries) callback(v, k);
  }
  keys() {
    return this.entries.map(([k]) => k)[Symbol.iterator]();
  }
  values() {
    return this.entries.map(([, v]) => v)[Symbol.iterator]();
  }
  [Symbol.iterator]() {
    return this.entries.map(([k, v]) => [k, v] as [string, string])[Symbol.iterator]();
  }
  get size() {
    return this.entries.length;
  }
  sort() {
    this.entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  }
  toString() {
    return this.entries.map(([k, v]) => `${encodeComponent(k)}=${encodeComponent(v)}`).join("&");
  }
}

function normalizePath(p: string) {
  const out: string[] = [];
  const parts = p.split("/");
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (part === "..") {
      if (out.length > 1) out.pop();
      if (i === parts.length - 1) out.push("");
    } else if (part === ".") {
      if (i === parts.length - 1) out.push("");
    } else out.push(part);
  }
  return out.join("/") || "/";
}

export class URL {
  protocol = "";
  username = "";
  password = "";
  hostname = "";
  port = "";
  pathname = "";
  hash = "";
  private query = "";
  private params?: URLSearchParams;

  constructor(input: string | URL, base?: string | URL) {
    const text = String(input).trim();
    let match = URL_PATTERN.exec(text);
    if (!match && base !== undefined) {
      const baseUrl = new URL(String(base));
      let resolved: string;
      if (text.startsWith("//")) resolved = `${baseUrl.protocol}${text}`;
      else if (text.startsWith("/")) resolved = `${baseUrl.origin}${text}`;
      else if (text.startsWith("?")) resolved = `${baseUrl.origin}${baseUrl.pathname}${text}`;
      else if (text.startsWith("#")) resolved = `${baseUrl.origin}${baseUrl.pathname}${baseUrl.search}${text}`;
      else resolved = `${baseUrl.origin}${baseUrl.pathname.replace(/[^/]*$/, "")}${text}`;
      match = URL_PATTERN.exec(resolved);
    }
    if (!match) throw new TypeError(`Invalid URL: ${text}`);
    this.protocol = match[1].toLowerCase() + ":";
    this.username = match[2] ?? "";
    this.password = match[3] ?? "";
    this.hostname = (match[4] ?? "").toLowerCase();
    this.port = match[5] && match[5] !== DEFAULT_PORTS[this.protocol] ? match[5] : "";
    const special = this.protocol in DEFAULT_PORTS || this.protocol === "file:";
    let pathname = match[6] ?? "";
    if (special) pathname = normalizePath(pathname || "/");
    this.pathname = special ? percentEncode(pathname, PATH_ESCAPES) : pathname.replace(/ /g, "%20");
    const queryEscapes = special && this.protocol !== "file:" ? SPECIAL_QUERY_ESCAPES : QUERY_ESCAPES;
    this.query = match[7] && match[7] !== "?" ? `?${percentEncode(match[7].slice(1), queryEscapes)}` : "";
    this.hash = match[8] && match[8] !== "#" ? `#${percentEncode(match[8].slice(1), FRAGMENT_ESCAPES)}` : "";
    if (special && this.protocol !== "file:" && !this.hostname) throw new TypeError(`Invalid URL: ${text}`);
  }
  get host() {
    return this.port ? `${this.hostname}:${this.port}` : this.hostname;
  }
  set host(value: string) {
    const [name, port] = value.split(":");
    this.hostname = name;
    this.port = port ?? "";
  }
  get origin() {
    return this.protocol === "file:" ? "file://" : `${this.protocol}//${this.host}`;
  }
  get search() {
    return this.params ? (this.params.size ? `?${this.params}` : "") : this.query;
  }
  set search(value: string) {
    const text = value.startsWith("?") ? value.slice(1) : value;
    this.query = text ? `?${percentEncode(text, this.protocol in DEFAULT_PORTS ? SPECIAL_QUERY_ESCAPES : QUERY_ESCAPES)}` : "";
    this.params = undefined;
  }
  get searchParams() {
    if (!this.params) {
      this.params = new URLSearchParams(this.query);
    }
    return this.params;
  }
  get href() {
    const auth = this.username ? `${this.username}${this.password ? `:${this.password}` : ""}@` : "";
    const authority = this.hostname || this.protocol === "file:" || this.protocol in DEFAULT_PORTS ? `//${auth}${this.host}` : "";
    return `${this.protocol}${authority}${this.pathname}${this.search}${this.hash}`;
  }
  set href(value: string) {
    Object.assign(this, new URL(value));
  }
  toString() {
    return this.href;
  }
  toJSON() {
    return this.href;
  }
  static canParse(input: string, base?: string) {
    try {
      new URL(input, base);
      return true;
    } catch {
      return false;
    }
  }
}

export const urlModule = {
  URL,
  URLSearchParams,
  fileURLToPath(url: string | URL) {
    const parsed = typeof url === "string" ? new URL(url) : url;
    return decodeURIComponent(parsed.pathname);
  },
  pathToFileURL(p: string) {
    return new URL(`file://${encodeURI(p)}`);
  },
  parse(text: string) {
    const u = new URL(text);
    return { protocol: u.protocol, host: u.host, hostname: u.hostname, port: u.port || null, pathname: u.pathname, search: u.search, hash: u.hash, href: u.href, query: u.search.slice(1) };
  },
  format(u: URL | { href?: string }) {
    return String((u as URL).href ?? u);
  },
};

// ---------------------------------------------------------------- events and abort

export class Event {
  defaultPrevented = false;
  constructor(readonly type: string, init?: Record<string, unknown>) {
    if (init) Object.assign(this, init);
  }
  preventDefault() {
    this.defaultPrevented = true;
  }
}

type EventListener = (event: any) => void;
export class EventTarget {
  private listeners = new Map<string, Set<EventListener>>();
  addEventListener(type: string, listener: EventListener, options?: { once?: boolean }) {
    if (!listener) return;
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    if (options?.once) {
      const wrapper = (event: unknown) => {
        set!.delete(wrapper);
        listener(event);
      };
      set.add(wrapper);
    } else set.add(listener);
  }
  removeEventListener(type: string, listener: EventListener) {
    this.listeners.get(type)?.delete(listener);
  }
  dispatchEvent(event: Event) {
    (event as { target?: unknown }).target = this;
    const handler = (this as Record<string, unknown>)[`on${event.type}`];
    if (typeof handler === "function") handler.call(this, event);
    for (const listener of [...(this.listeners.get(event.type) ?? [])]) listener.call(this, event);
    return !event.defaultPrevented;
  }
}

export class DOMException extends Error {
  constructor(message = "", readonly name = "Error") {
    super(message);
  }
}

// The structured clone algorithm as far as plain data goes: dates, patterns, maps, sets, byte
// buffers and shared or cyclic references survive, as they do in Node; functions and other
// host objects cannot be cloned.
export function structuredCloneValue(value: unknown, seen = new Map<object, unknown>()): unknown {
  if (typeof value === "function" || typeof value === "symbol")
    throw new DOMException(`${String(value)} could not be cloned.`, "DataCloneError");
  if (typeof value !== "object" || value === null) return value;
  if (seen.has(value)) return seen.get(value);
  if (value instanceof Date) return new Date(value.getTime());
  if (value instanceof RegExp) return new RegExp(value.source, value.flags);
  if (value instanceof ArrayBuffer) return value.slice(0);
  if (ArrayBuffer.isView(value)) {
    const view = value as unknown as { constructor: new (buffer: ArrayBuffer, offset: number, length: number) => unknown; buffer: ArrayBuffer; byteOffset: number; byteLength: number; length?: number };
    const copy = view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength);
    return value instanceof DataView ? new DataView(copy) : new view.constructor(copy, 0, view.length ?? view.byteLength);
  }
  if (value instanceof Map) {
    const copy = new Map();
    seen.set(value, copy);
    for (const [key, entry] of value) copy.set(structuredCloneValue(key, seen), structuredCloneValue(entry, seen));
    return copy;
  }
  if (value instanceof Set) {
    const copy = new Set();
    seen.set(value, copy);
    for (const entry of value) copy.add(structuredCloneValue(entry, seen));
    return copy;
  }
  if (value instanceof Error) {
    const copy = new Error(value.message);
    copy.name = value.name;
    seen.set(value, copy);
    return copy;
  }
  const copy: Record<string, unknown> | unknown[] = Array.isArray(value) ? new Array(value.length) : {};
  seen.set(value, copy);
  for (const key of Object.keys(value)) (copy as Record<string, unknown>)[key] = structuredCloneValue((value as Record<string, unknown>)[key], seen);
  return copy;
}

export class AbortSignal extends EventTarget {
  aborted = false;
  reason: unknown = undefined;
  onabort: ((event: Event) => void) | null = null;
  throwIfAborted() {
    if (this.aborted) throw this.reason;
  }
  static abort(reason?: unknown) {
    const controller = new AbortController();
    controller.abort(reason);
    return controller.signal;
  }
  static timeout(ms: number) {
    const controller = new AbortController();
    setTimeout(() => controller.abort(new DOMException("The operation timed out.", "TimeoutError")), ms);
    return controller.signal;
  }
  static any(signals: AbortSignal[]) {
    const controller = new AbortController();
    for (const signal of signals) {
      if (signal.aborted) controller.abort(signal.reason);
      else signal.addEventListener("abort", () => controller.abort(signal.reason));
    }
    return controller.signal;
  }
}

export class AbortController {
  readonly signal = new AbortSignal();
  abort(reason?: unknown) {
    if (this.signal.aborted) return;
    this.signal.aborted = true;
    this.signal.reason = reason ?? new DOMException("This operation was aborted", "AbortError");
    this.signal.dispatchEvent(new Event("abort"));
  }
}

// ---------------------------------------------------------------- fetch

export class Headers {
  private map = new Map<string, [string, string]>();
  constructor(init?: Headers | Record<string, string> | [string, string][]) {
    if (init instanceof Headers) init.forEach((value, key) => this.append(key, value));
    else if (Array.isArray(init)) for (const [k, v] of init) this.append(k, v);
    else if (init) for (const [k, v] of Object.entries(init)) if (v !== undefined) this.append(k, String(v));
  }
  append(name: string, value: string) {
    const key = name.toLowerCase();
    const existing = this.map.get(key);
    this.map.set(key, [name, existing ? `${existing[1]}, ${value}` : String(value)]);
  }
  set(name: string, value: string) {
    this.map.set(name.toLowerCase(), [name, String(value)]);
  }
  get(name: string) {
    return this.map.get(name.toLowerCase())?.[1] ?? null;
  }
  has(name: string) {
    return this.map.has(name.toLowerCase());
  }
  delete(name: string) {
    this.map.delete(name.toLowerCase());
  }
  forEach(callback: (value: string, key: string) => void) {
    for (const [key, [, value]] of this.map) callback(value, key);
  }
  entries() {
    return [...this.map].map(([key, [, value]]) => [key, value] as [string, string])[Symbol.iterator]();
  }
  keys() {
    return [...this.map.keys()][Symbol.iterator]();
  }
  values() {
    return [...this.map.values()].map(([, v]) => v)[Symbol.iterator]();
  }
  [Symbol.iterator]() {
    return this.entries();
  }
  raw() {
    const out: Record<string, string> = {};
    for (const [, [name, value]] of this.map) out[name] = value;
    return out;
  }
}

type BodyInit = string | Uint8Array | ArrayBuffer | URLSearchParams | null | undefined;

function bodyBytes(body: BodyInit): Uint8Array | undefined {
  if (body === null || body === undefined) return undefined;
  if (typeof body === "string") return utf8Encode(body);
  if (body instanceof URLSearchParams) return utf8Encode(body.toString());
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  return utf8Encode(String(body));
}

class Body {
  protected bytes: Uint8Array;
  bodyUsed = false;
  constructor(bytes: Uint8Array) {
    this.bytes = bytes;
  }
  private take() {
    if (this.bodyUsed) return Promise.reject(new TypeError("Body is unusable: Body has already been read"));
    this.bodyUsed = true;
    return Promise.resolve(this.bytes);
  }
  text() {
    return this.take().then(utf8Decode);
  }
  json() {
    return this.text().then((text) => JSON.parse(text));
  }
  arrayBuffer() {
    return this.take().then((b) => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength));
  }
  buffer() {
    return this.take().then((b) => Buffer.from(b));
  }
  blob() {
    return this.take().then((b) => ({ size: b.length, type: "", arrayBuffer: async () => b.buffer, text: async () => utf8Decode(b) }));
  }
  get body() {
    const bytes = this.bytes;
    return {
      getReader() {
        let done = false;
        return {
          read: async () => (done ? { done: true, value: undefined } : ((done = true), { done: false, value: bytes })),
          releaseLock() {},
          cancel: async () => undefined,
        };
      },
      async *[Symbol.asyncIterator]() {
        yield bytes;
      },
    };
  }
}

export class Response extends Body {
  readonly status: number;
  readonly statusText: string;
  readonly headers: Headers;
  readonly url: string;
  readonly type = "basic";
  readonly redirected = false;
  constructor(body?: BodyInit, init?: { status?: number; statusText?: string; headers?: Record<string, string> | Headers; url?: string }) {
    super(bodyBytes(body) ?? new Uint8Array());
    this.status = init?.status ?? 200;
    this.statusText = init?.statusText ?? "";
    this.headers = new Headers(init?.headers);
    this.url = init?.url ?? "";
  }
  get ok() {
    return this.status >= 200 && this.status < 300;
  }
  clone() {
    return new Response(this.bytes, { status: this.status, statusText: this.statusText, headers: this.headers, url: this.url });
  }
  static json(data: unknown, init?: { status?: number; headers?: Record<string, string> }) {
    return new Response(JSON.stringify(data), { ...init, headers: { "content-type": "application/json", ...(init?.headers ?? {}) } });
  }
}

function serializedURL(input: string | URL) {
  if (input instanceof URL) return input.href;
  try {
    return new URL(String(input)).href;
  } catch {
    return String(input);
  }
}

export class Request {
  readonly url: string;
  readonly method: string;
  readonly headers: Headers;
  readonly body: BodyInit;
  readonly signal?: AbortSignal;
  constructor(input: string | URL | Request, init?: RequestInit) {
    const source = input instanceof Request ? input : undefined;
    // Sent as the URL's serialisation, as Node does; text that does not parse goes as it is,
    // for the host to refuse with its own message.
    this.url = source ? source.url : serializedURL(input);
    this.method = init?.method ?? source?.method ?? "GET";
    this.headers = new Headers(init?.headers ?? source?.headers);
    this.body = init?.body ?? source?.body;
    this.signal = init?.signal ?? source?.signal;
  }
}

interface RequestInit {
  method?: string;
  headers?: Headers | Record<string, string> | [string, string][];
  body?: BodyInit;
  signal?: AbortSignal;
  socketPath?: string;
  redirect?: string;
}

interface WireResponse {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  url: string;
  bodyBase64: string;
}

export function fetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init);
  const signal = request.signal;
  if (signal?.aborted) return Promise.reject(signal.reason);
  const headers: Record<string, string> = {};
  request.headers.forEach((value, key) => (headers[key] = value));
  const body = bodyBytes(request.body);
  if (request.body instanceof URLSearchParams && !request.headers.has("content-type"))
    headers["content-type"] = "application/x-www-form-urlencoded;charset=UTF-8";
  const wire = {
    url: request.url,
    method: request.method.toUpperCase(),
    headers,
    bodyBase64: body ? base64Encode(body) : undefined,
    socketPath: init?.socketPath,
  };
  return new Promise<Response>((resolve, reject) => {
    const onAbort = () => reject(signal!.reason);
    signal?.addEventListener("abort", onAbort, { once: true });
    invoke<WireResponse>("fetch", "request", wire).then(
      (answer) => {
        signal?.removeEventListener("abort", onAbort);
        if (signal?.aborted) return;
        resolve(new Response(base64Decode(answer.bodyBase64 ?? ""), {
          status: answer.status, statusText: answer.statusText, headers: answer.headers, url: answer.url,
        }));
      },
      (error) => {
        signal?.removeEventListener("abort", onAbort);
        reject(new TypeError(error instanceof Error ? error.message : String(error)));
      },
    );
  });
}

// ---------------------------------------------------------------- WebSocket

export class WebSocket extends EventTarget {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;
  readyState = WebSocket.CONNECTING;
  protocol = "";
  binaryType: "arraybuffer" | "blob" | "nodebuffer" = "blob";
  onopen: ((e: Event) => void) | null = null;
  onmessage: ((e: Event) => void) | null = null;
  onclose: ((e: Event) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  private id = -1;

  constructor(readonly url: string, protocols?: string | string[], options?: { headers?: Record<string, string> }) {
    super();
    const list = protocols === undefined ? [] : Array.isArray(protocols) ? protocols : [protocols];
    invoke<{ id: number; protocol: string }>("websocket", "open", { url, protocols: list, headers: options?.headers ?? {} }).then(
      (answer) => {
        this.id = answer.id;
        this.protocol = answer.protocol;
        if (this.readyState === WebSocket.CLOSING) {
          invoke("websocket", "close", { id: this.id, code: 1000 }).catch(() => undefined);
          return;
        }
        this.readyState = WebSocket.OPEN;
        this.dispatchEvent(new Event("open"));
        this.receiveLoop();
      },
      (error) => {
        this.readyState = WebSocket.CLOSED;
        this.dispatchEvent(new Event("error", { message: error instanceof Error ? error.message : String(error), error }));
        this.dispatchEvent(new Event("close", { code: 1006, reason: "", wasClean: false }));
      },
    );
  }

  private async receiveLoop() {
    for (;;) {
      let message: { type: string; text?: string; base64?: string; code?: number; reason?: string; abnormal?: boolean };
      try {
        message = await invoke("websocket", "receive", this.id);
      } catch {
        message = { type: "close", code: 1006, reason: "", abnormal: true };
      }
      if (message.type === "close") {
        this.readyState = WebSocket.CLOSED;
        this.dispatchEvent(new Event("close", { code: message.code ?? 1006, reason: message.reason ?? "", wasClean: !message.abnormal }));
        return;
      }
      let data: unknown = message.text ?? "";
      if (message.type === "binary") {
        const bytes = base64Decode(message.base64 ?? "");
        data = this.binaryType === "nodebuffer" ? Buffer.from(bytes) : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      }
      this.dispatchEvent(new Event("message", { data }));
    }
  }

  send(data: string | ArrayBuffer | Uint8Array) {
    if (this.readyState !== WebSocket.OPEN) throw new DOMException("WebSocket is not open", "InvalidStateError");
    const options = typeof data === "string"
      ? { id: this.id, text: data }
      : { id: this.id, base64: base64Encode(data instanceof ArrayBuffer ? new Uint8Array(data) : data) };
    invoke("websocket", "send", options).catch((error) => this.dispatchEvent(new Event("error", { error })));
  }

  close(code = 1000, reason = "") {
    if (this.readyState >= WebSocket.CLOSING) return;
    const opening = this.readyState === WebSocket.CONNECTING;
    this.readyState = WebSocket.CLOSING;
    if (!opening) invoke("websocket", "close", { id: this.id, code, reason }).catch(() => undefined);
  }

  // Node-style listeners, as the "ws" package offers them.
  on(type: string, listener: (...args: unknown[]) => void) {
    this.addEventListener(type, (event: { data?: unknown; code?: number; reason?: string }) =>
      type === "message" ? listener(event.data) : type === "close" ? listener(event.code, event.reason) : listener(event));
    return this;
  }
}

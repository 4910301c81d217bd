// The host's side of the contract: the native functions the host installs before the script
// runs, and the bookkeeping of asynchronous host calls and timers that the entry points settle.

export interface NativeHost {
  log(level: string, message: string): void;
  render(session: string, tree: string): void;
  failed(session: string, message: string): void;
  navigationDepthChanged(session: string, depth: string): void;
  finished(session: string): void;
  fieldCommand(a: string, b: string): void;
  invoke(callId: string, ns: string, method: string, args: string): void;
  invokeSync(module: string, fn: string, args: string): string;
  startTimer(id: string, delay: number, repeats: boolean): void;
  clearTimer(id: string): void;
}

declare const __kestrovaHost: NativeHost | undefined;

// Outside the host (node's test runner) a host can be installed by the test.
let installed: NativeHost | undefined = typeof __kestrovaHost !== "undefined" ? __kestrovaHost : undefined;

export function host(): NativeHost {
  if (!installed) throw new Error("The extension host is not available.");
  return installed;
}

export function installHost(replacement: NativeHost | undefined) {
  installed = replacement;
}

export class HostError extends Error {
  code?: string;
  constructor(message: string, code?: string) {
    super(message);
    this.name = "Error";
    this.code = code;
  }
}

// ---- asynchronous host calls ----

interface Pending {
  resolve(value: unknown): void;
  reject(error: Error): void;
}
const pending = new Map<string, Pending>();
let nextCallId = 1;

export function invoke<T = unknown>(ns: string, method: string, ...args: unknown[]): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const id = `c${nextCallId++}`;
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    try {
      host().invoke(id, ns, method, JSON.stringify(args.map(toWire)));
    } catch (error) {
      pending.delete(id);
      reject(error as Error);
    }
  });
}

// Values cross as JSON; dates travel in the tagged form the host reads.
export function toWire(value: unknown): unknown {
  if (value instanceof Date) return { $date: value.toISOString() };
  if (value === undefined) return null;
  if (Array.isArray(value)) return value.map(toWire);
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, entry] of Object.entries(value as Record<string, unknown>)) {
      if (entry === undefined || typeof entry === "function") continue;
      out[key] = toWire(entry);
    }
    return out;
  }
  return value;
}

export function settle(callId: string, ok: boolean, payload: string) {
  const entry = pending.get(callId);
  if (!entry) return;
  pending.delete(callId);
  if (!ok) {
    entry.reject(new HostError(payload));
    return;
  }
  if (payload === "") {
    entry.resolve(undefined);
    return;
  }
  try {
    entry.resolve(JSON.parse(payload));
  } catch {
    entry.reject(new HostError("The host sent an unreadable answer."));
  }
}

export function pendingCallCount() {
  return pending.size;
}

export function dropPendingCalls() {
  pending.clear();
}

// ---- synchronous module calls ----

export function invokeSync<T = unknown>(module: string, fn: string, ...args: unknown[]): T {
  const answer = host().invokeSync(module, fn, JSON.stringify(args));
  let envelope: { ok?: boolean; value?: unknown; error?: string; code?: string };
  try {
    envelope = JSON.parse(answer);
  } catch {
    throw new HostError("The host sent an unreadable answer.", "EUNKNOWN");
  }
  if (envelope.ok) return envelope.value as T;
  throw new HostError(envelope.error ?? "Unknown error", envelope.code);
}

// ---- timers ----

type TimerCallback = (...args: unknown[]) => void;
interface TimerEntry {
  callback: TimerCallback;
  args: unknown[];
  repeats: boolean;
  delay: number;
}
const timers = new Map<string, TimerEntry>();
let nextTimerId = 1;

export class Timeout {
  constructor(readonly id: string, private entry?: TimerEntry) {}
  ref() {
    return this;
  }
  unref() {
    return this;
  }
  hasRef() {
    return true;
  }
  // Debouncers push a pending timer back with this; one that has fired runs once more.
  refresh() {
    if (this.entry) {
      timers.set(this.id, this.entry);
      host().startTimer(this.id, this.entry.delay, this.entry.repeats);
    }
    return this;
  }
  [Symbol.toPrimitive]() {
    return Number(this.id);
  }
}

function timerKey(handle: unknown): string | undefined {
  if (handle instanceof Timeout) return handle.id;
  if (typeof handle === "number" || typeof handle === "string") return String(handle);
  return undefined;
}

export function startTimer(callback: TimerCallback, delay: number | undefined, repeats: boolean, args: unknown[]) {
  const id = String(nextTimerId++);
  const ms = Number(delay);
  const entry = { callback, args, repeats, delay: Number.isFinite(ms) && ms > 0 ? ms : 0 };
  timers.set(id, entry);
  host().startTimer(id, entry.delay, repeats);
  return new Timeout(id, entry);
}

// The timer globals. Like Node's, setTimeout and setImmediate carry their own promise form,
// so util.promisify(setTimeout) sleeps instead of scheduling its callback argument.
const promiseForm = Symbol.for("nodejs.util.promisify.custom");
export const timerFunctions = {
  setTimeout: Object.assign(
    (fn: TimerCallback, delay?: number, ...args: unknown[]) => startTimer(fn, delay, false, args),
    { [promiseForm]: (delay?: number, value?: unknown) => new Promise((resolve) => startTimer(() => resolve(value), delay, false, [])) }),
  setInterval: (fn: TimerCallback, delay?: number, ...args: unknown[]) => startTimer(fn, delay, true, args),
  setImmediate: Object.assign(
    (fn: TimerCallback, ...args: unknown[]) => startTimer(fn, 0, false, args),
    { [promiseForm]: (value?: unknown) => new Promise((resolve) => startTimer(() => resolve(value), 0, false, [])) }),
};

export function clearTimer(handle: unknown) {
  const key = timerKey(handle);
  if (key === undefined || !timers.has(key)) return;
  timers.delete(key);
  host().clearTimer(key);
}

export function fireTimer(id: string) {
  const entry = timers.get(id);
  if (!entry) return;
  if (!entry.repeats) timers.delete(id);
  try {
    entry.callback(...entry.args);
  } catch (error) {
    reportError(error);
  }
}

export function dropTimers() {
  for (const id of timers.keys()) {
    try {
      host().clearTimer(id);
    } catch {
      // the host is going away
    }
  }
  timers.clear();
}

// ---- console ----

export function formatLogArguments(args: unknown[]): string {
  return args
    .map((arg) => {
      if (typeof arg === "string") return arg;
      if (arg instanceof Error) return arg.stack ? `${arg.message}\n${arg.stack}` : arg.message;
      try {
        return JSON.stringify(arg) ?? String(arg);
      } catch {
        return String(arg);
      }
    })
    .join(" ");
}

export function log(level: string, args: unknown[]) {
  try {
    host().log(level, formatLogArguments(args));
  } catch {
    // logging never fails a command
  }
}

export function reportError(error: unknown) {
  log("error", [error]);
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message || String(error);
  return String(error);
}

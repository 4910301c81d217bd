// The globals extensions and the bundled libraries expect. This module is imported before any
// library, because some (React's scheduler among them) look for timers while they load.

import { Buffer, TextDecoder, TextEncoder, atob, btoa } from "./buffer";
import { clearTimer, log, reportError, startTimer } from "./host";
import { perf_hooks } from "./modules";
import { crypto, process } from "./node";
import { AbortController, AbortSignal, DOMException, Event, EventTarget, Headers, Request, Response, URL, URLSearchParams, WebSocket, fetch } from "./web";

export const g = globalThis as Record<string, unknown>;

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
const consoleObject = {
  log: (...args: unknown[]) => log("info", args),
  info: (...args: unknown[]) => log("info", args),
  debug: (...args: unknown[]) => log("debug", args),
  warn: (...args: unknown[]) => log("warn", args),
  error: (...args: unknown[]) => log("error", args),
  trace: (...args: unknown[]) => log("debug", args),
  assert: (condition: unknown, ...args: unknown[]) => {
    if (!condition) log("error", ["Assertion failed", ...args]);
  },
  time: () => undefined,
  timeEnd: () => undefined,
  table: (...args: unknown[]) => log("info", args),
};
const installed: Record<string, unknown> = {
  console: consoleObject,
  setTimeout: (fn: (...a: unknown[]) => void, delay?: number, ...args: unknown[]) => startTimer(fn, delay, false, args),
  setInterval: (fn: (...a: unknown[]) => void, delay?: number, ...args: unknown[]) => startTimer(fn, delay, true, args),
  setImmediate: (fn: (...a: unknown[]) => void, ...args: unknown[]) => startTimer(fn, 0, false, args),
  clearTimeout: clearTimer,
  clearInterval: clearTimer,
  clearImmediate: clearTimer,
  queueMicrotask: (fn: () => void) => Promise.resolve().then(fn).catch(reportError),
  Buffer, TextEncoder, TextDecoder, atob, btoa,
  URL, URLSearchParams, Headers, Request, Response, fetch,
  AbortController, AbortSignal, Event, EventTarget, DOMException, WebSocket,
  process,
  global: globalThis,
  self: globalThis,
  crypto: { getRandomValues: crypto.getRandomValues, randomUUID: crypto.randomUUID, subtle: undefined },
  structuredClone: (value: unknown) => structuredCloneValue(value),
  performance: perf_hooks.performance,
};
// A host may already hold some of these as read-only (node's crypto); those stay as they are.
for (const [name, value] of Object.entries(installed)) {
  try {
    Object.defineProperty(g, name, { value, writable: true, configurable: true, enumerable: false });
  } catch {
    // kept the host's own
  }
}


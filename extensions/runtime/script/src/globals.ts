// The globals extensions and the bundled libraries expect. This module is imported before any
// library, because some (React's scheduler among them) look for timers while they load.

import { Buffer, TextDecoder, TextEncoder, atob, btoa } from "./buffer";
import { clearTimer, log, reportError, timerFunctions } from "./host";
import { perf_hooks } from "./modules";
import { crypto, process } from "./node";
import { AbortController, AbortSignal, DOMException, Event, EventTarget, Headers, Request, Response, URL, URLSearchParams, WebSocket, fetch, structuredCloneValue } from "./web";

export const g = globalThis as Record<string, unknown>;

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
  ...timerFunctions,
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


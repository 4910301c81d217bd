// Node modules that extensions and their libraries load but use little of. Loading each works;
// a function that needs what an extension context does not have (threads, a terminal, a second
// JavaScript realm) throws a clear error when called, not when the module is required.

import * as querystringModule from "querystring-es3";
import { StringDecoder } from "./buffer";
import { EventEmitter, fs, os } from "./node";

function unsupported(what: string): never {
  throw Object.assign(new Error(`${what} is not supported in Kestrova extensions.`), { code: "ERR_NOT_SUPPORTED" });
}
const refusing = (what: string) => (..._args: unknown[]): never => unsupported(what);

const querystringValue = querystringModule as unknown as {
  parse: (...a: unknown[]) => unknown;
  stringify: (...a: unknown[]) => string;
};
export const querystring = {
  parse: querystringValue.parse,
  decode: querystringValue.parse,
  stringify: querystringValue.stringify,
  encode: querystringValue.stringify,
  escape: (text: string) => encodeURIComponent(text),
  unescape: (text: string) => {
    try {
      return decodeURIComponent(text);
    } catch {
      return text;
    }
  },
};

// The merged table Node's "constants" module still offers.
export const constants = {
  ...(fs.constants as Record<string, number>),
  ...(os.constants.signals as Record<string, number>),
  S_IFMT: 0o170000, S_IFREG: 0o100000, S_IFDIR: 0o40000, S_IFLNK: 0o120000,
  EACCES: 13, EEXIST: 17, ENOENT: 2, ENOTDIR: 20, EISDIR: 21, EPERM: 1,
};

class Interface extends EventEmitter {
  closed = false;
  line = "";
  constructor(private readonly input?: EventEmitter) {
    super();
    // Lines of a readable (a child's output, a file stream) arrive as "line" events.
    let rest = "";
    // Bytes go through a decoder, so that a character two reads split stays whole.
    const decoder = new StringDecoder("utf8");
    input?.on?.("data", (chunk: unknown) => {
      rest += chunk instanceof Uint8Array ? decoder.write(chunk) : String(chunk);
      const lines = rest.split(/\r?\n/);
      rest = lines.pop() ?? "";
      for (const line of lines) this.emit("line", line);
    });
    input?.on?.("end", () => {
      rest += decoder.end();
      if (rest) this.emit("line", rest);
      rest = "";
      this.close();
    });
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.emit("close");
  }
  question(_query: string, ..._rest: unknown[]): never {
    return unsupported("Asking on a terminal");
  }
  setPrompt() {}
  prompt() {}
  write() {}
  pause() {
    return this;
  }
  resume() {
    return this;
  }
  async *[Symbol.asyncIterator]() {
    const lines: string[] = [];
    let wake: (() => void) | undefined;
    this.on("line", (line: string) => {
      lines.push(line);
      wake?.();
    });
    this.on("close", () => wake?.());
    for (;;) {
      if (lines.length) {
        yield lines.shift()!;
        continue;
      }
      if (this.closed || !this.input) return;
      await new Promise<void>((resolve) => (wake = resolve));
      wake = undefined;
    }
  }
}
export const readline = {
  Interface,
  createInterface: (options?: { input?: EventEmitter } | EventEmitter) =>
    new Interface(options && "input" in options ? (options as { input?: EventEmitter }).input : (options as EventEmitter | undefined)),
  clearLine: () => true,
  cursorTo: () => true,
  moveCursor: () => true,
  emitKeypressEvents: () => undefined,
};

export const tty = {
  isatty: () => false,
  ReadStream: class ReadStream extends EventEmitter { isTTY = false; },
  WriteStream: class WriteStream extends EventEmitter { isTTY = false; },
};

const startedAt = Date.now();
const marks = new Map<string, number>();
export const perf_hooks = {
  performance: {
    now: () => Date.now() - startedAt,
    timeOrigin: startedAt,
    mark: (name: string) => void marks.set(name, Date.now() - startedAt),
    measure: (name: string, start?: string, end?: string) => {
      const from = start ? marks.get(start) ?? 0 : 0;
      const to = end ? marks.get(end) ?? Date.now() - startedAt : Date.now() - startedAt;
      return { name, startTime: from, duration: to - from, entryType: "measure" };
    },
    clearMarks: (name?: string) => (name ? void marks.delete(name) : marks.clear()),
    getEntriesByName: () => [],
    getEntries: () => [],
  },
  PerformanceObserver: class PerformanceObserver {
    observe() {}
    disconnect() {}
  },
};

// One command runs at a time in a context, so an async-local store is a plain holder that is
// set for the duration of run().
class AsyncLocalStorage<T> {
  private store: T | undefined;
  getStore() {
    return this.store;
  }
  run<R>(store: T, callback: (...args: unknown[]) => R, ...args: unknown[]): R {
    const previous = this.store;
    this.store = store;
    try {
      return callback(...args);
    } finally {
      this.store = previous;
    }
  }
  enterWith(store: T) {
    this.store = store;
  }
  exit<R>(callback: (...args: unknown[]) => R, ...args: unknown[]): R {
    return this.run(undefined as T, callback, ...args);
  }
  disable() {
    this.store = undefined;
  }
}
export const async_hooks = {
  AsyncLocalStorage,
  AsyncResource: class AsyncResource {
    constructor(readonly type: string) {}
    runInAsyncScope<R>(fn: (...args: unknown[]) => R, thisArg?: unknown, ...args: unknown[]) {
      return fn.apply(thisArg, args);
    }
    emitDestroy() {
      return this;
    }
    static bind<F>(fn: F) {
      return fn;
    }
  },
  createHook: () => ({ enable() { return this; }, disable() { return this; } }),
  executionAsyncId: () => 1,
  triggerAsyncId: () => 0,
};

export const vm = {
  Script: class Script {
    constructor(_code: string) {
      unsupported("Running code in a separate context (vm)");
    }
  },
  createContext: (sandbox: object = {}) => sandbox,
  isContext: () => false,
  runInNewContext: refusing("Running code in a separate context (vm)"),
  runInContext: refusing("Running code in a separate context (vm)"),
  runInThisContext: refusing("Compiling code at run time (vm)"),
  compileFunction: refusing("Compiling code at run time (vm)"),
};

export const v8 = {
  getHeapStatistics: () => ({ total_heap_size: 0, used_heap_size: 0, heap_size_limit: 4 * 1024 * 1024 * 1024 }),
  getHeapSpaceStatistics: () => [],
  serialize: refusing("v8.serialize"),
  deserialize: refusing("v8.deserialize"),
  setFlagsFromString: () => undefined,
};

export const worker_threads = {
  isMainThread: true,
  parentPort: null,
  workerData: undefined,
  threadId: 0,
  resourceLimits: {},
  Worker: class Worker extends EventEmitter {
    constructor() {
      super();
      unsupported("Worker threads");
    }
  },
  MessageChannel: class MessageChannel {
    constructor() {
      unsupported("Worker threads");
    }
  },
};

// `module`: libraries ask for createRequire, builtinModules and isBuiltin.
export function moduleModule(builtins: Record<string, unknown>, makeRequire: (directory: string) => unknown) {
  const names = Object.keys(builtins).filter((name) => !name.startsWith("node:") && !name.startsWith("@") && !name.startsWith("react"));
  return {
    builtinModules: names,
    isBuiltin: (name: string) => name in builtins,
    createRequire: (from: string | { href?: string; pathname?: string }) => {
      const text = typeof from === "string" ? from : String(from.pathname ?? from.href ?? "");
      const file = text.startsWith("file://") ? decodeURIComponent(text.slice(7)) : text;
      return makeRequire(file.endsWith("/") ? file.slice(0, -1) : file.slice(0, file.lastIndexOf("/")) || "/");
    },
    Module: class Module {},
  };
}

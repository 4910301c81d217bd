// Node's modules as extensions use them: path and events in plain JavaScript, fs, os, crypto,
// zlib and child_process over the host's synchronous module calls.

import { EventEmitter as NodeEventEmitter } from "events";
import * as eventsModule from "events";
import { Buffer, base64Decode, base64Encode, encodeString, TextDecoder, TextEncoder, unfinishedTail } from "./buffer";
import { HostError, invoke, invokeSync, log } from "./host";
import { bootFacts } from "./state";

// ---------------------------------------------------------------- events

// Node's own emitter as the maintained npm package: a constructor function, so that libraries
// written before classes (EventEmitter.call(this) with util.inherits) work too.
export const EventEmitter = NodeEventEmitter;
export type EventEmitter = NodeEventEmitter;
export const events = ((eventsModule as { default?: unknown }).default ?? eventsModule) as typeof NodeEventEmitter;

// ---------------------------------------------------------------- path

function normalizeSegments(parts: string[], absolute: boolean) {
  const out: string[] = [];
  for (const part of parts) {
    if (!part || part === ".") continue;
    if (part === "..") {
      if (out.length && out[out.length - 1] !== "..") out.pop();
      else if (!absolute) out.push("..");
    } else out.push(part);
  }
  return out;
}

export const path = {
  sep: "/",
  delimiter: ":",
  normalize(p: string) {
    if (p === "") return ".";
    const absolute = p.startsWith("/");
    const trailing = p.endsWith("/");
    let result = normalizeSegments(p.split("/"), absolute).join("/");
    if (!result && !absolute) result = ".";
    if (result && trailing) result += "/";
    return (absolute ? "/" : "") + result;
  },
  join(...parts: string[]) {
    const joined = parts.filter((p) => p !== "").join("/");
    return joined ? path.normalize(joined) : ".";
  },
  resolve(...parts: string[]) {
    let resolved = "";
    for (let i = parts.length - 1; i >= 0 && !resolved.startsWith("/"); i--) {
      if (parts[i]) resolved = resolved ? `${parts[i]}/${resolved}` : parts[i];
    }
    if (!resolved.startsWith("/")) resolved = `${process.cwd()}/${resolved}`;
    const normalized = "/" + normalizeSegments(resolved.split("/"), true).join("/");
    return normalized;
  },
  isAbsolute(p: string) {
    return p.startsWith("/");
  },
  dirname(p: string) {
    if (!p) return ".";
    const trimmed = p.length > 1 ? p.replace(/\/+$/, "") : p;
    const index = trimmed.lastIndexOf("/");
    if (index < 0) return ".";
    if (index === 0) return "/";
    return trimmed.slice(0, index);
  },
  basename(p: string, ext?: string) {
    const trimmed = p.length > 1 ? p.replace(/\/+$/, "") : p;
    let base = trimmed.slice(trimmed.lastIndexOf("/") + 1);
    if (ext && base.endsWith(ext) && base !== ext) base = base.slice(0, -ext.length);
    return base;
  },
  extname(p: string) {
    const base = path.basename(p);
    const index = base.lastIndexOf(".");
    return index <= 0 ? "" : base.slice(index);
  },
  relative(from: string, to: string) {
    const a = path.resolve(from).split("/").filter(Boolean);
    const b = path.resolve(to).split("/").filter(Boolean);
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i]) i++;
    return [...a.slice(i).map(() => ".."), ...b.slice(i)].join("/");
  },
  parse(p: string) {
    const base = path.basename(p);
    const ext = path.extname(p);
    return { root: p.startsWith("/") ? "/" : "", dir: path.dirname(p), base, ext, name: ext ? base.slice(0, -ext.length) : base };
  },
  format(parts: { dir?: string; root?: string; base?: string; name?: string; ext?: string }) {
    const base = parts.base ?? `${parts.name ?? ""}${parts.ext ?? ""}`;
    const dir = parts.dir ?? parts.root ?? "";
    return dir ? (dir.endsWith("/") ? dir + base : `${dir}/${base}`) : base;
  },
  toNamespacedPath(p: string) {
    return p;
  },
  posix: undefined as unknown,
};
path.posix = path;

// ---------------------------------------------------------------- process

// Linux's signal numbers, as Node's os.constants.signals lists them.
const signalNumbers: Record<string, number> = {
  SIGHUP: 1, SIGINT: 2, SIGQUIT: 3, SIGILL: 4, SIGTRAP: 5, SIGABRT: 6, SIGIOT: 6, SIGBUS: 7, SIGFPE: 8, SIGKILL: 9,
  SIGUSR1: 10, SIGSEGV: 11, SIGUSR2: 12, SIGPIPE: 13, SIGALRM: 14, SIGTERM: 15, SIGSTKFLT: 16, SIGCHLD: 17, SIGCONT: 18,
  SIGSTOP: 19, SIGTSTP: 20, SIGTTIN: 21, SIGTTOU: 22, SIGURG: 23, SIGXCPU: 24, SIGXFSZ: 25, SIGVTALRM: 26, SIGPROF: 27,
  SIGWINCH: 28, SIGIO: 29, SIGPOLL: 29, SIGPWR: 30, SIGSYS: 31,
};

function signalNumber(signal: string | number | undefined): number {
  if (signal === undefined) return signalNumbers.SIGTERM;
  if (typeof signal === "number") return signal;
  const number = signalNumbers[signal];
  if (number === undefined) throw Object.assign(new TypeError(`Unknown signal: ${signal}`), { code: "ERR_UNKNOWN_SIGNAL" });
  return number;
}

class ProcessObject extends EventEmitter {
  platform = "linux";
  arch = "x64";
  version = "v20.0.0";
  versions = { node: "20.0.0" };
  argv = ["node", "extension"];
  execArgv: string[] = [];
  pid = 1;
  exitCode: number | undefined;
  get env(): Record<string, string> {
    return bootFacts().env;
  }
  cwd() {
    return bootFacts().cwd || "/";
  }
  chdir() {
    throw new HostError("process.chdir() is not supported in Kestrova extensions.");
  }
  get execPath() {
    return bootFacts().execPath;
  }
  getuid() {
    return bootFacts().uid;
  }
  getgid() {
    return bootFacts().gid;
  }
  geteuid() {
    return bootFacts().euid;
  }
  hrtime = Object.assign(
    (previous?: [number, number]) => {
      const now = Date.now();
      const seconds = Math.floor(now / 1000);
      const nanos = (now % 1000) * 1e6;
      if (!previous) return [seconds, nanos];
      let ds = seconds - previous[0], dn = nanos - previous[1];
      if (dn < 0) {
        ds -= 1;
        dn += 1e9;
      }
      return [ds, dn];
    },
    { bigint: () => BigInt(Date.now()) * 1000000n },
  );
  uptime() {
    return (Date.now() - startedAt) / 1000;
  }
  memoryUsage() {
    return { rss: 0, heapTotal: 0, heapUsed: 0, external: 0, arrayBuffers: 0 };
  }
  nextTick(callback: (...args: unknown[]) => void, ...args: unknown[]) {
    Promise.resolve().then(() => callback(...args));
  }
  emitWarning(message: unknown) {
    log("warn", [message]);
  }
  exit() {
    throw new HostError("process.exit() is not supported in Kestrova extensions.");
  }
  // Signal 0 only asks whether the process exists; a failure throws "kill ESRCH" and the like.
  kill(pid: number, signal?: string | number) {
    const number = signalNumber(signal);
    // The script's own process number stands for the program, which the host never signals;
    // it must not reach whatever process really has that number.
    if (pid === this.pid) throw new HostError("kill EPERM", "EPERM");
    invokeSync("proc", "kill", pid, number);
    return true;
  }
  stdout = { write: (text: string) => (log("info", [text]), true), isTTY: false };
  stderr = { write: (text: string) => (log("error", [text]), true), isTTY: false };
}
const startedAt = Date.now();
export const process = new ProcessObject();

// ---------------------------------------------------------------- fs

function expandPath(p: unknown): string {
  // A file URL names the path its escapes spell ("%20" is a space), whichever URL class made it.
  if (p instanceof URL || (typeof p === "object" && p !== null && (p as URL).protocol === "file:" && typeof (p as URL).pathname === "string"))
    return decodeURIComponent((p as URL).pathname);
  if (p instanceof Uint8Array) return new TextDecoder().decode(p);
  return String(p);
}

function dataToBase64(data: unknown, encoding?: string): string {
  if (typeof data === "string") return base64Encode(encodeString(data, encoding));
  if (data instanceof Uint8Array) return base64Encode(data);
  if (ArrayBuffer.isView(data)) return base64Encode(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  return base64Encode(encodeString(String(data)));
}

function encodingOf(options: unknown): string | undefined {
  if (typeof options === "string") return options;
  if (options && typeof options === "object") return (options as { encoding?: string }).encoding ?? undefined;
  return undefined;
}

interface StatRecord {
  size: number;
  mode: number;
  uid: number;
  gid: number;
  atimeMs: number;
  mtimeMs: number;
  ctimeMs: number;
  birthtimeMs: number;
  _isFile: boolean;
  _isDirectory: boolean;
  _isSymbolicLink: boolean;
}
class Stats {
  size: number; mode: number; uid: number; gid: number;
  atimeMs: number; mtimeMs: number; ctimeMs: number; birthtimeMs: number;
  atime: Date; mtime: Date; ctime: Date; birthtime: Date;
  private kinds: [boolean, boolean, boolean];
  constructor(r: StatRecord) {
    this.size = r.size; this.mode = r.mode; this.uid = r.uid; this.gid = r.gid;
    this.atimeMs = r.atimeMs; this.mtimeMs = r.mtimeMs; this.ctimeMs = r.ctimeMs; this.birthtimeMs = r.birthtimeMs;
    this.atime = new Date(r.atimeMs); this.mtime = new Date(r.mtimeMs); this.ctime = new Date(r.ctimeMs); this.birthtime = new Date(r.birthtimeMs);
    this.kinds = [r._isFile, r._isDirectory, r._isSymbolicLink];
  }
  isFile() { return this.kinds[0]; }
  isDirectory() { return this.kinds[1]; }
  isSymbolicLink() { return this.kinds[2]; }
  isFIFO() { return false; }
  isSocket() { return false; }
  isBlockDevice() { return false; }
  isCharacterDevice() { return false; }
}
class Dirent {
  constructor(readonly name: string, readonly parentPath: string, private kinds: [boolean, boolean, boolean]) {}
  get path() { return this.parentPath; }
  isFile() { return this.kinds[0]; }
  isDirectory() { return this.kinds[1]; }
  isSymbolicLink() { return this.kinds[2]; }
}

// The part of a buffer a descriptor read or write covers, from either of Node's argument forms.
function bufferRange(buffer: Uint8Array, rest: unknown[]) {
  const options = rest[0] !== null && typeof rest[0] === "object" ? (rest[0] as { offset?: number; length?: number; position?: number | null }) : undefined;
  const [offsetArg, lengthArg, positionArg] = options ? [options.offset, options.length, options.position] : rest;
  const offset = typeof offsetArg === "number" ? offsetArg : 0;
  const length = typeof lengthArg === "number" ? lengthArg : buffer.length - offset;
  if (!Number.isInteger(offset) || offset < 0 || offset > buffer.length)
    throw Object.assign(new RangeError(`The value of "offset" is out of range. It must be >= 0 && <= ${buffer.length}. Received ${offset}`), { code: "ERR_OUT_OF_RANGE" });
  if (!Number.isInteger(length) || length < 0 || offset + length > buffer.length)
    throw Object.assign(new RangeError(`The value of "length" is out of range. It must be >= 0 && <= ${buffer.length - offset}. Received ${length}`), { code: "ERR_OUT_OF_RANGE" });
  const position = typeof positionArg === "number" || typeof positionArg === "bigint" ? Number(positionArg) : null;
  return { offset, length, position };
}

// The host's remove takes whole trees. Node's calls that remove one entry refuse a folder they
// would not remove, so that an unlinkSync or an rmSync without "recursive" never empties one.
function entryOf(target: string): StatRecord | undefined {
  try {
    return invokeSync<StatRecord>("fs", "stat", target, true);
  } catch (error) {
    if ((error as HostError).code === "ENOENT") return undefined;
    throw error;
  }
}

// A plain replace or append is one host call. A flag such as "wx" (never overwrite) or a mode
// for a new file (0o600 for a token) needs the descriptor calls, which honour both.
function writeWhole(p: unknown, data: unknown, options: unknown, defaultFlag: "w" | "a") {
  const settings = options && typeof options === "object" ? (options as { flag?: string | number; mode?: number | string }) : {};
  const flag = settings.flag ?? defaultFlag;
  const encoded = dataToBase64(data, encodingOf(options));
  if ((flag === "w" || flag === "a") && settings.mode === undefined) {
    invokeSync("fs", "writeFile", expandPath(p), encoded, flag === "a");
    return;
  }
  const mode = typeof settings.mode === "string" ? parseInt(settings.mode, 8) : settings.mode ?? 0o666;
  const fd = fsSync.openSync(p, flag, mode);
  try {
    invokeSync("fs", "write", fd, encoded, null);
  } finally {
    fsSync.closeSync(fd);
  }
}

const fsSync = {
  existsSync(p: unknown) {
    try {
      return invokeSync<boolean>("fs", "exists", expandPath(p));
    } catch {
      return false;
    }
  },
  readFileSync(p: unknown, options?: unknown): any {
    const bytes = Buffer.wrap(base64Decode(invokeSync<string>("fs", "readFile", expandPath(p))));
    const encoding = encodingOf(options);
    return encoding ? bytes.toString(encoding) : bytes;
  },
  writeFileSync(p: unknown, data: unknown, options?: unknown) {
    writeWhole(p, data, options, "w");
  },
  appendFileSync(p: unknown, data: unknown, options?: unknown) {
    writeWhole(p, data, options, "a");
  },
  statSync(p: unknown, options?: { throwIfNoEntry?: boolean }) {
    try {
      return new Stats(invokeSync<StatRecord>("fs", "stat", expandPath(p), false));
    } catch (error) {
      if (options?.throwIfNoEntry === false && (error as HostError).code === "ENOENT") return undefined;
      throw error;
    }
  },
  lstatSync(p: unknown) {
    return new Stats(invokeSync<StatRecord>("fs", "stat", expandPath(p), true));
  },
  readdirSync(p: unknown, options?: { withFileTypes?: boolean } | string): any[] {
    const entries = invokeSync<{ name: string; parentPath: string; _isFile: boolean; _isDirectory: boolean; _isSymbolicLink: boolean }[]>(
      "fs", "readdir", expandPath(p));
    if (options && typeof options === "object" && options.withFileTypes)
      return entries.map((e) => new Dirent(e.name, e.parentPath, [e._isFile, e._isDirectory, e._isSymbolicLink]));
    return entries.map((e) => e.name);
  },
  mkdirSync(p: unknown, options?: { recursive?: boolean } | number) {
    const recursive = typeof options === "object" && !!options?.recursive;
    return invokeSync<string | null>("fs", "mkdir", expandPath(p), recursive) ?? undefined;
  },
  rmSync(p: unknown, options?: { force?: boolean; recursive?: boolean }) {
    const target = expandPath(p);
    if (!options?.recursive && entryOf(target)?._isDirectory)
      throw new HostError(`Path is a directory: rm returned EISDIR (is a directory) ${target}`, "ERR_FS_EISDIR");
    invokeSync("fs", "remove", target, null, !!options?.force);
  },
  rmdirSync(p: unknown, options?: { recursive?: boolean }) {
    const target = expandPath(p);
    const entry = entryOf(target);
    if (!entry) throw new HostError(`ENOENT: no such file or directory, rmdir '${target}'`, "ENOENT");
    if (!entry._isDirectory) throw new HostError(`ENOTDIR: not a directory, rmdir '${target}'`, "ENOTDIR");
    if (!options?.recursive && invokeSync<unknown[]>("fs", "readdir", target).length > 0)
      throw new HostError(`ENOTEMPTY: directory not empty, rmdir '${target}'`, "ENOTEMPTY");
    invokeSync("fs", "remove", target, null, false);
  },
  unlinkSync(p: unknown) {
    const target = expandPath(p);
    if (entryOf(target)?._isDirectory) throw new HostError(`EISDIR: illegal operation on a directory, unlink '${target}'`, "EISDIR");
    invokeSync("fs", "remove", target, null, false);
  },
  renameSync(from: unknown, to: unknown) {
    invokeSync("fs", "rename", expandPath(from), expandPath(to));
  },
  copyFileSync(from: unknown, to: unknown) {
    invokeSync("fs", "copyFile", expandPath(from), expandPath(to));
  },
  cpSync(from: unknown, to: unknown) {
    invokeSync("fs", "copyFile", expandPath(from), expandPath(to));
  },
  realpathSync(p: unknown) {
    return invokeSync<string>("fs", "realpath", expandPath(p));
  },
  chmodSync(p: unknown, mode: number | string) {
    invokeSync("fs", "chmod", expandPath(p), typeof mode === "string" ? parseInt(mode, 8) : mode);
  },
  utimesSync(p: unknown, atime: number | Date, mtime: number | Date) {
    const seconds = (t: number | Date) => (t instanceof Date ? t.getTime() / 1000 : Number(t));
    invokeSync("fs", "utimes", expandPath(p), seconds(atime), seconds(mtime));
  },
  mkdtempSync(prefix: string) {
    return invokeSync<string>("fs", "mkdtemp", prefix);
  },
  // The permission bits that apply to this user (owner, one of its groups, or everyone else),
  // as access(2) reads them: root may read and write anything and run what any x bit allows.
  accessSync(p: unknown, mode: number = 0) {
    const target = expandPath(p);
    let record: StatRecord;
    try {
      record = invokeSync<StatRecord>("fs", "stat", target, false);
    } catch (error) {
      if ((error as HostError).code === "ENOENT") throw new HostError(`ENOENT: no such file or directory, access '${target}'`, "ENOENT");
      throw error;
    }
    const wanted = Number(mode) & 7;
    if (!wanted) return;
    const { uid, gid, groups } = bootFacts();
    let allowed: number;
    if (uid === 0) allowed = 6 | ((record.mode & 0o111) !== 0 || record._isDirectory ? 1 : 0);
    else if (record.uid === uid) allowed = (record.mode >> 6) & 7;
    else if (record.gid === gid || (groups ?? []).includes(record.gid)) allowed = (record.mode >> 3) & 7;
    else allowed = record.mode & 7;
    if ((wanted & allowed) !== wanted) throw new HostError(`EACCES: permission denied, access '${target}'`, "EACCES");
  },
  openSync(p: unknown, flags: string | number = "r", mode = 0o666) {
    return invokeSync<number>("fs", "open", expandPath(p), typeof flags === "number" ? flags : openFlags(flags), mode);
  },
  closeSync(fd: number) {
    invokeSync("fs", "close", fd);
  },
  // Node's two forms: (fd, buffer, offset, length, position) and (fd, buffer, { offset, length, position }).
  readSync(fd: number, buffer: Uint8Array, ...rest: unknown[]) {
    const { offset, length, position } = bufferRange(buffer, rest);
    const bytes = base64Decode(invokeSync<string>("fs", "read", fd, length, position));
    buffer.set(bytes, offset);
    return bytes.length;
  },
  // A string is written whole, (fd, text, position, encoding); of a buffer only the range asked.
  writeSync(fd: number, data: unknown, ...rest: unknown[]) {
    if (typeof data === "string") {
      const position = typeof rest[0] === "number" ? rest[0] : null;
      return invokeSync<number>("fs", "write", fd, dataToBase64(data, typeof rest[1] === "string" ? rest[1] : undefined), position);
    }
    const bytes = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : base64Decode(dataToBase64(data));
    const { offset, length, position } = bufferRange(bytes, rest);
    return invokeSync<number>("fs", "write", fd, base64Encode(bytes.subarray(offset, offset + length)), position);
  },
};

// Open flags on the wire use the BSD numbering the host translates.
const O_WRONLY = 0x1, O_RDWR = 0x2, O_APPEND = 0x8, O_CREAT = 0x200, O_TRUNC = 0x400, O_EXCL = 0x800;
export function openFlags(flags: string): number {
  switch (flags) {
    case "r": return 0;
    case "r+": return O_RDWR;
    case "w": return O_WRONLY | O_CREAT | O_TRUNC;
    case "wx": return O_WRONLY | O_CREAT | O_TRUNC | O_EXCL;
    case "w+": return O_RDWR | O_CREAT | O_TRUNC;
    case "a": return O_WRONLY | O_CREAT | O_APPEND;
    case "ax": return O_WRONLY | O_CREAT | O_APPEND | O_EXCL;
    case "a+": return O_RDWR | O_CREAT | O_APPEND;
    default: return 0;
  }
}

function promised<A extends unknown[], R>(fn: (...args: A) => R) {
  return (...args: A) => new Promise<R>((resolve, reject) => {
    try {
      resolve(fn(...args));
    } catch (error) {
      reject(error);
    }
  });
}

function callbackForm<A extends unknown[], R>(fn: (...args: A) => R) {
  return (...args: unknown[]) => {
    const callback = typeof args[args.length - 1] === "function" ? (args.pop() as (e: unknown, r?: R) => void) : undefined;
    Promise.resolve().then(() => {
      let result: R;
      try {
        result = fn(...(args as A));
      } catch (error) {
        callback?.(error);
        return;
      }
      callback?.(null, result);
    });
  };
}

export const fsPromises = {
  readFile: promised(fsSync.readFileSync),
  writeFile: promised(fsSync.writeFileSync),
  appendFile: promised(fsSync.appendFileSync),
  stat: promised(fsSync.statSync),
  lstat: promised(fsSync.lstatSync),
  readdir: promised(fsSync.readdirSync),
  mkdir: promised(fsSync.mkdirSync),
  rm: promised(fsSync.rmSync),
  rmdir: promised(fsSync.rmdirSync),
  unlink: promised(fsSync.unlinkSync),
  rename: promised(fsSync.renameSync),
  copyFile: promised(fsSync.copyFileSync),
  cp: promised(fsSync.cpSync),
  realpath: promised(fsSync.realpathSync),
  chmod: promised(fsSync.chmodSync),
  utimes: promised(fsSync.utimesSync),
  mkdtemp: promised(fsSync.mkdtempSync),
  access: promised(fsSync.accessSync),
};

export const fs = {
  ...fsSync,
  readFile: callbackForm(fsSync.readFileSync),
  writeFile: callbackForm(fsSync.writeFileSync),
  appendFile: callbackForm(fsSync.appendFileSync),
  stat: callbackForm(fsSync.statSync),
  lstat: callbackForm(fsSync.lstatSync),
  readdir: callbackForm(fsSync.readdirSync),
  mkdir: callbackForm(fsSync.mkdirSync),
  rm: callbackForm(fsSync.rmSync),
  rmdir: callbackForm(fsSync.rmdirSync),
  unlink: callbackForm(fsSync.unlinkSync),
  rename: callbackForm(fsSync.renameSync),
  copyFile: callbackForm(fsSync.copyFileSync),
  cp: callbackForm(fsSync.cpSync),
  realpath: callbackForm(fsSync.realpathSync),
  chmod: callbackForm(fsSync.chmodSync),
  utimes: callbackForm(fsSync.utimesSync),
  mkdtemp: callbackForm(fsSync.mkdtempSync),
  open: callbackForm(fsSync.openSync),
  close: callbackForm(fsSync.closeSync),
  access: callbackForm(fsSync.accessSync),
  exists: (p: unknown, callback: (exists: boolean) => void) => Promise.resolve().then(() => callback(fsSync.existsSync(p))),
  promises: fsPromises,
  constants: { F_OK: 0, R_OK: 4, W_OK: 2, X_OK: 1, O_RDONLY: 0, O_WRONLY, O_RDWR, O_APPEND, O_CREAT, O_TRUNC, O_EXCL },
  Stats,
  Dirent,
};

// ---------------------------------------------------------------- os

export const os = {
  EOL: "\n",
  platform: () => "linux",
  type: () => "Linux",
  arch: () => bootFacts().arch,
  release: () => bootFacts().release,
  hostname: () => bootFacts().hostname,
  homedir: () => bootFacts().homedir,
  tmpdir: () => bootFacts().tmpdir,
  totalmem: () => bootFacts().totalmem,
  freemem: () => invokeSync<number>("os", "freemem"),
  uptime: () => invokeSync<number>("os", "uptime"),
  loadavg: () => invokeSync<number[]>("os", "loadavg"),
  cpus: () => invokeSync<unknown[]>("os", "cpus"),
  endianness: () => "LE",
  userInfo: () => ({
    username: bootFacts().username,
    uid: bootFacts().uid,
    gid: bootFacts().gid,
    shell: bootFacts().shell,
    homedir: bootFacts().homedir,
  }),
  networkInterfaces: () => {
    const records = invokeSync<{ name: string }[]>("os", "networkInterfaces");
    const grouped: Record<string, unknown[]> = {};
    for (const record of records) {
      const { name, ...rest } = record;
      (grouped[name] ??= []).push(rest);
    }
    return grouped;
  },
  constants: { signals: signalNumbers },
};

// ---------------------------------------------------------------- dns

// Names resolve through the host's resolver, which answers IPv4 addresses only (an empty list
// when there are none); an IPv6 literal stands for itself.
interface LookupAddress {
  address: string;
  family: number;
}
type LookupOptions = number | { family?: number | string; all?: boolean } | undefined;

function notFound(syscall: string, hostname: string) {
  return Object.assign(new Error(`${syscall} ENOTFOUND ${hostname}`), { code: "ENOTFOUND", syscall, hostname });
}

async function addressesOf(hostname: unknown, family: number): Promise<LookupAddress[]> {
  if (typeof hostname !== "string")
    throw Object.assign(new TypeError('The "hostname" argument must be of type string.'), { code: "ERR_INVALID_ARG_TYPE" });
  if (hostname.includes(":")) return family === 4 ? [] : [{ address: hostname, family: 6 }];
  if (family === 6 || hostname === "") return [];
  const addresses = await invoke<string[] | null>("dns", "lookup", hostname);
  return (addresses ?? []).map((address) => ({ address, family: 4 }));
}

function familyOf(options: LookupOptions) {
  const family = typeof options === "object" ? options?.family : options;
  return family === 4 || family === "IPv4" ? 4 : family === 6 || family === "IPv6" ? 6 : 0;
}

async function lookupPromise(hostname: unknown, options?: LookupOptions): Promise<LookupAddress | LookupAddress[]> {
  const found = await addressesOf(hostname, familyOf(options));
  if (!found.length) throw notFound("getaddrinfo", String(hostname));
  return typeof options === "object" && options?.all ? found : found[0];
}

async function resolvePromise(hostname: unknown, rrtype: unknown = "A"): Promise<string[]> {
  if (rrtype !== "A")
    throw Object.assign(new Error(`Looking up ${String(rrtype)} records is not supported in Kestrova extensions; only A records are.`), { code: "ENOTIMP" });
  const found = await addressesOf(hostname, 4);
  if (!found.length) throw notFound("queryA", String(hostname));
  return found.map((entry) => entry.address);
}

function lastCallback(args: unknown[]) {
  const callback = args.pop();
  if (typeof callback !== "function")
    throw Object.assign(new TypeError('The "callback" argument must be of type function.'), { code: "ERR_INVALID_ARG_TYPE" });
  return callback as (error: unknown, ...results: unknown[]) => void;
}

export const dnsPromises = {
  lookup: lookupPromise,
  resolve: resolvePromise,
  resolve4: (hostname: unknown) => resolvePromise(hostname, "A"),
};

export const dns = {
  lookup(hostname: unknown, ...rest: unknown[]) {
    const callback = lastCallback(rest);
    lookupPromise(hostname, rest[0] as LookupOptions).then(
      (found) => (Array.isArray(found) ? callback(null, found) : callback(null, found.address, found.family)),
      (error) => callback(error));
  },
  resolve(hostname: unknown, ...rest: unknown[]) {
    const callback = lastCallback(rest);
    resolvePromise(hostname, rest[0] ?? "A").then((found) => callback(null, found), (error) => callback(error));
  },
  resolve4(hostname: unknown, ...rest: unknown[]) {
    const callback = lastCallback(rest);
    resolvePromise(hostname, "A").then((found) => callback(null, found), (error) => callback(error));
  },
  promises: dnsPromises,
  NOTFOUND: "ENOTFOUND",
  NOTIMP: "ENOTIMP",
};

// ---------------------------------------------------------------- crypto

const cryptoWire = (data: unknown, encoding?: string) => dataToBase64(data, encoding);

class Hash {
  private chunks: Uint8Array[] = [];
  constructor(private algorithm: string, private key?: string) {}
  update(data: unknown, encoding?: string) {
    this.chunks.push(base64Decode(cryptoWire(data, encoding)));
    return this;
  }
  digest(encoding?: string): any {
    const message = base64Encode(Buffer.concat(this.chunks));
    const result = this.key === undefined
      ? invokeSync<string>("crypto", "hash", this.algorithm, message)
      : invokeSync<string>("crypto", "hmac", this.algorithm, message, this.key);
    const bytes = Buffer.wrap(base64Decode(result));
    return encoding ? bytes.toString(encoding) : bytes;
  }
  copy() {
    const copy = new Hash(this.algorithm, this.key);
    copy.chunks = [...this.chunks];
    return copy;
  }
}

class CipherStream {
  private chunks: Uint8Array[] = [];
  private padding = true;
  constructor(private mode: string, private decrypt: boolean, private key: string, private iv: string) {}
  setAutoPadding(on = true) {
    this.padding = on;
    return this;
  }
  update(data: unknown, inputEncoding?: string, outputEncoding?: string): any {
    this.chunks.push(base64Decode(cryptoWire(data, inputEncoding)));
    const empty = Buffer.alloc(0);
    return outputEncoding ? "" : empty;
  }
  final(outputEncoding?: string): any {
    const result = invokeSync<string>("crypto", "cipher", this.mode, this.decrypt, this.key, this.iv,
      base64Encode(Buffer.concat(this.chunks)), this.padding);
    const bytes = Buffer.wrap(base64Decode(result));
    return outputEncoding ? bytes.toString(outputEncoding) : bytes;
  }
}

// AES-GCM: the host seals or opens the whole message at final(); the tag comes from sealing and
// must be given before opening, as in Node.
const authenticationFailure = () => new Error("Unsupported state or unable to authenticate data");
class GcmStream {
  private chunks: Uint8Array[] = [];
  private aad: Uint8Array = new Uint8Array(0);
  private tag?: Buffer;
  private finished = false;
  constructor(private decrypt: boolean, private key: string, private iv: string, private tagLength = 16) {}
  setAAD(data: unknown) {
    this.aad = base64Decode(cryptoWire(data));
    return this;
  }
  setAutoPadding() {
    return this;
  }
  update(data: unknown, inputEncoding?: string, outputEncoding?: string): any {
    this.chunks.push(base64Decode(cryptoWire(data, inputEncoding)));
    return outputEncoding ? "" : Buffer.alloc(0);
  }
  final(outputEncoding?: string): any {
    if (this.finished) throw Object.assign(new Error("Unsupported state"), { code: "ERR_CRYPTO_INVALID_STATE" });
    this.finished = true;
    const message = base64Encode(Buffer.concat(this.chunks));
    let bytes: Buffer;
    if (this.decrypt) {
      if (!this.tag) throw authenticationFailure();
      const opened = invokeSync<string | null>("crypto", "gcmOpen", this.key, this.iv, message, base64Encode(this.aad), base64Encode(this.tag));
      if (opened === null || opened === undefined) throw authenticationFailure();
      bytes = Buffer.wrap(base64Decode(opened));
    } else {
      const sealed = invokeSync<{ ciphertext: string; tag: string }>("crypto", "gcmSeal", this.key, this.iv, message, base64Encode(this.aad));
      this.tag = Buffer.wrap(base64Decode(sealed.tag)).subarray(0, this.tagLength);
      bytes = Buffer.wrap(base64Decode(sealed.ciphertext));
    }
    return outputEncoding ? bytes.toString(outputEncoding) : bytes;
  }
  getAuthTag() {
    if (this.decrypt || !this.tag) throw Object.assign(new Error("Invalid state for operation getAuthTag"), { code: "ERR_CRYPTO_INVALID_STATE" });
    return this.tag;
  }
  setAuthTag(tag: unknown) {
    this.tag = Buffer.wrap(base64Decode(cryptoWire(tag)));
    return this;
  }
}

function gcmKeyBits(algorithm: string): number | undefined {
  const match = /^aes-(128|192|256)-gcm$/i.exec(algorithm);
  return match ? Number(match[1]) : undefined;
}

function createCipher(algorithm: string, key: unknown, iv: unknown, decrypt: boolean, options?: { authTagLength?: number }) {
  const wireKey = cryptoWire(key);
  const gcmBits = gcmKeyBits(algorithm);
  if (gcmBits !== undefined) {
    if (base64Decode(wireKey).length * 8 !== gcmBits) throw new HostError("Invalid key length", "ERR_CRYPTO_INVALID_KEYLEN");
    return new GcmStream(decrypt, wireKey, iv ? cryptoWire(iv) : "", options?.authTagLength ?? 16);
  }
  return new CipherStream(aesMode(algorithm, wireKey), decrypt, wireKey, iv ? cryptoWire(iv) : "");
}

// Public-key operations have no host call: loading a library that uses them works, calling them
// says what is missing.
function refusingKeys(what: string) {
  return (..._args: unknown[]): never => {
    throw Object.assign(new Error(`${what} is not supported by the crypto module of Kestrova extensions.`), { code: "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM" });
  };
}

function aesMode(algorithm: string, key: string): string {
  const match = /^aes-(128|192|256)-(cbc|ecb)$/i.exec(algorithm);
  if (!match) throw new HostError("Unknown cipher", "ERR_CRYPTO_UNKNOWN_CIPHER");
  // The name fixes the key size; the host alone would choose AES by the key's length.
  if (base64Decode(key).length * 8 !== Number(match[1])) throw new HostError("Invalid key length", "ERR_CRYPTO_INVALID_KEYLEN");
  return match[2].toLowerCase();
}

export const crypto = {
  createHash: (algorithm: string) => new Hash(algorithm),
  createHmac: (algorithm: string, key: unknown) => new Hash(algorithm, cryptoWire(key)),
  // With a callback, as Node's asynchronous form (and util.promisify) call it.
  randomBytes(count: number, callback?: (error: unknown, bytes?: Buffer) => void): Buffer {
    if (typeof callback !== "function") return Buffer.wrap(base64Decode(invokeSync<string>("crypto", "random", count)));
    Promise.resolve().then(() => {
      let bytes: Buffer;
      try {
        bytes = crypto.randomBytes(count);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, bytes);
    });
    return undefined as unknown as Buffer;
  },
  randomUUID: () => invokeSync<string>("crypto", "uuid"),
  randomInt(min: number, max?: number | ((error: unknown, value?: number) => void), callback?: (error: unknown, value?: number) => void): number {
    if (typeof max === "function") {
      callback = max;
      max = undefined;
    }
    if (max === undefined) {
      max = min;
      min = 0;
    }
    const bytes = crypto.randomBytes(6);
    const value = min + Math.floor((bytes.reduce((acc, b) => acc * 256 + b, 0) / 2 ** 48) * (max - min));
    if (typeof callback === "function") {
      const answer = callback;
      Promise.resolve().then(() => answer(null, value));
      return undefined as unknown as number;
    }
    return value;
  },
  getRandomValues<T extends ArrayBufferView>(array: T): T {
    const bytes = crypto.randomBytes(array.byteLength);
    new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(bytes);
    return array;
  },
  randomFillSync<T extends ArrayBufferView | ArrayBuffer>(target: T, offset = 0, size?: number): T {
    const whole = target instanceof ArrayBuffer ? new Uint8Array(target) : new Uint8Array(target.buffer, target.byteOffset, target.byteLength);
    const count = size ?? whole.length - offset;
    if (offset < 0 || count < 0 || offset + count > whole.length)
      throw Object.assign(new RangeError('The value of "offset" or "size" is out of range.'), { code: "ERR_OUT_OF_RANGE" });
    if (count > 0) whole.set(crypto.randomBytes(count), offset);
    return target;
  },
  randomFill(target: ArrayBufferView | ArrayBuffer, ...rest: unknown[]) {
    const callback = rest.pop() as (e: unknown, filled?: unknown) => void;
    if (typeof callback !== "function") throw Object.assign(new TypeError('The "callback" argument must be of type function.'), { code: "ERR_INVALID_ARG_TYPE" });
    const [offset, size] = rest as [number | undefined, number | undefined];
    Promise.resolve().then(() => {
      let filled: unknown;
      try {
        filled = crypto.randomFillSync(target, offset, size);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, filled);
    });
  },
  pbkdf2Sync(password: unknown, salt: unknown, iterations: number, keylen: number, digest: string) {
    return Buffer.wrap(base64Decode(invokeSync<string>("crypto", "pbkdf2", digest, cryptoWire(password), cryptoWire(salt), iterations, keylen)));
  },
  pbkdf2(password: unknown, salt: unknown, iterations: number, keylen: number, digest: string, callback: (e: unknown, key?: Buffer) => void) {
    Promise.resolve().then(() => {
      let key: Buffer;
      try {
        key = crypto.pbkdf2Sync(password, salt, iterations, keylen, digest);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, key);
    });
  },
  scryptSync(password: unknown, salt: unknown, keylen: number, options?: Record<string, number>) {
    const o = options ?? {};
    return Buffer.wrap(base64Decode(invokeSync<string>("crypto", "scrypt", cryptoWire(password), cryptoWire(salt), keylen,
      o.N ?? o.cost ?? 16384, o.r ?? o.blockSize ?? 8, o.p ?? o.parallelization ?? 1, o.maxmem ?? 32 << 20)));
  },
  scrypt(password: unknown, salt: unknown, keylen: number, ...rest: unknown[]) {
    const callback = rest.pop() as (e: unknown, key?: Buffer) => void;
    const options = rest[0] as Record<string, number> | undefined;
    Promise.resolve().then(() => {
      let key: Buffer;
      try {
        key = crypto.scryptSync(password, salt, keylen, options);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, key);
    });
  },
  // HKDF (RFC 5869) is two rounds of HMAC, which the host computes.
  hkdfSync(digest: string, key: unknown, salt: unknown, info: unknown, keylen: number): ArrayBuffer {
    const hmac = (k: Uint8Array, data: Uint8Array) => base64Decode(invokeSync<string>("crypto", "hmac", digest, base64Encode(data), base64Encode(k)));
    const bytesOf = (value: unknown) => base64Decode(cryptoWire(value ?? ""));
    const ikm = bytesOf(key);
    let saltBytes = bytesOf(salt);
    const size = hmac(new Uint8Array(0), new Uint8Array(0)).length;
    if (!Number.isInteger(keylen) || keylen < 0 || keylen > 255 * size)
      throw Object.assign(new RangeError('The value of "keylen" is out of range.'), { code: "ERR_OUT_OF_RANGE" });
    if (saltBytes.length === 0) saltBytes = new Uint8Array(size);
    const prk = hmac(saltBytes, ikm);
    const infoBytes = bytesOf(info);
    const out = new Uint8Array(keylen);
    let previous = new Uint8Array(0);
    for (let filled = 0, round = 1; filled < keylen; round++) {
      previous = hmac(prk, Buffer.concat([previous, infoBytes, Uint8Array.of(round)]));
      out.set(previous.subarray(0, keylen - filled), filled);
      filled += previous.length;
    }
    return out.buffer;
  },
  hkdf(digest: string, key: unknown, salt: unknown, info: unknown, keylen: number, callback: (e: unknown, key?: ArrayBuffer) => void) {
    Promise.resolve().then(() => {
      let derived: ArrayBuffer;
      try {
        derived = crypto.hkdfSync(digest, key, salt, info, keylen);
      } catch (error) {
        callback(error);
        return;
      }
      callback(null, derived);
    });
  },
  createSecretKey(key: unknown, encoding?: string) {
    const bytes = Buffer.wrap(base64Decode(cryptoWire(key, encoding)));
    return {
      type: "secret",
      symmetricKeySize: bytes.length,
      export: (options?: { format?: string }) => (options?.format === "jwk" ? { kty: "oct", k: bytes.toString("base64url") } : Buffer.from(bytes)),
      equals: (other: { export(): Uint8Array }) => Buffer.compare(bytes, other.export()) === 0,
    };
  },
  createSign: refusingKeys("Signing"),
  createVerify: refusingKeys("Verifying signatures"),
  sign: refusingKeys("Signing"),
  verify: refusingKeys("Verifying signatures"),
  createPrivateKey: refusingKeys("Private keys"),
  createPublicKey: refusingKeys("Public keys"),
  generateKeyPair: refusingKeys("Generating key pairs"),
  generateKeyPairSync: refusingKeys("Generating key pairs"),
  publicEncrypt: refusingKeys("Public-key encryption"),
  privateDecrypt: refusingKeys("Public-key encryption"),
  createDiffieHellman: refusingKeys("Diffie-Hellman key exchange"),
  createECDH: refusingKeys("Elliptic-curve key exchange"),
  getCiphers: () => ["aes-128-cbc", "aes-192-cbc", "aes-256-cbc", "aes-128-ecb", "aes-192-ecb", "aes-256-ecb",
    "aes-128-gcm", "aes-192-gcm", "aes-256-gcm"],
  constants: {},
  createCipheriv: (algorithm: string, key: unknown, iv: unknown, options?: { authTagLength?: number }) =>
    createCipher(algorithm, key, iv, false, options),
  createDecipheriv: (algorithm: string, key: unknown, iv: unknown, options?: { authTagLength?: number }) =>
    createCipher(algorithm, key, iv, true, options),
  timingSafeEqual(a: Uint8Array, b: Uint8Array) {
    if (a.length !== b.length) throw new HostError("Input buffers must have the same byte length", "ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH");
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
    return diff === 0;
  },
  getHashes: () => ["md5", "sha1", "sha256", "sha384", "sha512"],
  webcrypto: undefined as unknown,
};
crypto.webcrypto = { getRandomValues: crypto.getRandomValues, randomUUID: crypto.randomUUID };

// ---------------------------------------------------------------- zlib

function zlibCall(fn: string) {
  return (data: unknown) => Buffer.wrap(base64Decode(invokeSync<string>("zlib", fn, cryptoWire(data))));
}
function zlibCallback(fn: (data: unknown) => Buffer) {
  return (data: unknown, ...rest: unknown[]) => {
    const callback = rest.find((r) => typeof r === "function") as ((e: unknown, r?: Buffer) => void) | undefined;
    Promise.resolve().then(() => {
      let result: Buffer;
      try {
        result = fn(data);
      } catch (error) {
        callback?.(error);
        return;
      }
      callback?.(null, result);
    });
  };
}
const zlibSync = {
  gzipSync: zlibCall("gzip"),
  gunzipSync: zlibCall("gunzip"),
  deflateSync: zlibCall("deflate"),
  inflateSync: zlibCall("inflate"),
  deflateRawSync: zlibCall("deflateRaw"),
  inflateRawSync: zlibCall("inflateRaw"),
  // Either wrapping, told apart by the gzip magic bytes.
  unzipSync: (data: unknown) => {
    const bytes = base64Decode(cryptoWire(data));
    return bytes[0] === 0x1f && bytes[1] === 0x8b ? zlibCall("gunzip")(bytes) : zlibCall("inflate")(bytes);
  },
};
export const zlib = {
  ...zlibSync,
  gzip: zlibCallback(zlibSync.gzipSync),
  gunzip: zlibCallback(zlibSync.gunzipSync),
  deflate: zlibCallback(zlibSync.deflateSync),
  inflate: zlibCallback(zlibSync.inflateSync),
  deflateRaw: zlibCallback(zlibSync.deflateRawSync),
  inflateRaw: zlibCallback(zlibSync.inflateRawSync),
  unzip: zlibCallback(zlibSync.unzipSync),
  constants: {},
};

// ---------------------------------------------------------------- child_process

interface RunResult {
  stdout: string;
  stderr: string;
  status: number;
  signal: string | null;
  timedOut?: boolean; // the time limit ended the child
  maxBufferExceeded?: boolean; // a stream passed maxBuffer: kept up to it, the child ended
}

// As in Node, the exec and sync forms keep at most a mebibyte of each stream unless told
// otherwise, and end a child that writes more; Infinity leaves only the host's own bound.
const defaultMaxBuffer = 1024 * 1024;
function maxBufferOf(options: SpawnOptions | undefined) {
  const given = options?.maxBuffer;
  if (given === undefined || given === null) return defaultMaxBuffer;
  return typeof given === "number" && Number.isFinite(given) && given >= 0 ? given : undefined;
}

function syncLaunch(command: string, args: string[] | undefined, options: SpawnOptions | undefined, shell: boolean) {
  return { ...launchOptions(command, args, options, shell), maxBuffer: maxBufferOf(options) };
}

// What Node reports for a sync child whose output passed maxBuffer.
function noBuffersError(command: string, args: string[], result: RunResult, encoding?: string) {
  return Object.assign(new Error(`spawnSync ${command} ENOBUFS`), {
    errno: -105, code: "ENOBUFS", syscall: `spawnSync ${command}`, path: command, spawnargs: args,
    status: result.signal ? null : result.status, signal: result.signal,
    stdout: decodeOutput(result.stdout, encoding), stderr: decodeOutput(result.stderr, encoding),
  });
}

interface SpawnOptions {
  cwd?: string;
  env?: Record<string, string>;
  input?: unknown;
  timeout?: number;
  shell?: boolean | string;
  encoding?: string;
  detached?: boolean;
  maxBuffer?: number;
  stdio?: unknown;
  signal?: AbortSignal;
  killSignal?: string | number;
}

// As in Node, a shell runs the command and its arguments joined into one line, and a shell
// option that is a path names the shell; the host's own shell is /bin/sh.
function shellLaunch(command: string, args: string[] | undefined, options: SpawnOptions | undefined, shell: boolean) {
  if (!shell) return { command, shell: false, args: args ?? [] };
  const line = [command, ...(args ?? [])].join(" ");
  const program = typeof options?.shell === "string" && options.shell ? options.shell : "/bin/sh";
  return program === "/bin/sh" ? { command: line, shell: true, args: [] } : { command: program, shell: false, args: ["-c", line] };
}

// As in Node, a child gets the environment the script sees, changes included (a PATH it
// extended, say), with every value as text and unset ones left out. Before the host has told
// the script its environment there is nothing to pass, and the child gets the program's own.
function childEnvironment(env: Record<string, unknown>, given: boolean) {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(env)) if (value !== undefined && value !== null) out[key] = String(value);
  return given || Object.keys(out).length > 0 ? out : undefined;
}

function launchOptions(command: string, args: string[] | undefined, options: SpawnOptions | undefined, shell: boolean) {
  return {
    ...shellLaunch(command, args, options, shell),
    cwd: options?.cwd,
    env: childEnvironment(options?.env ?? process.env, options?.env !== undefined),
    input: options?.input !== undefined ? cryptoWire(options.input) : undefined,
    timeout: options?.timeout,
    detached: options?.detached,
    // Entries that are open descriptors become the child's streams; the host keeps the rest.
    stdio: Array.isArray(options?.stdio) ? options.stdio : undefined,
  };
}

class ExecError extends Error {
  status: number;
  signal: string | null;
  stdout: unknown;
  stderr: unknown;
  code: number | string;
  constructor(message: string, result: RunResult, encoding?: string) {
    super(message);
    this.status = result.status;
    // As in Node, a child its time limit ended fails with ETIMEDOUT rather than its status.
    this.code = result.timedOut ? "ETIMEDOUT" : result.status;
    this.signal = result.signal;
    const out = Buffer.wrap(base64Decode(result.stdout));
    const err = Buffer.wrap(base64Decode(result.stderr));
    this.stdout = encoding && encoding !== "buffer" ? out.toString(encoding) : out;
    this.stderr = encoding && encoding !== "buffer" ? err.toString(encoding) : err;
  }
}

function decodeOutput(base64: string, encoding?: string) {
  const bytes = Buffer.wrap(base64Decode(base64));
  return encoding && encoding !== "buffer" ? bytes.toString(encoding) : bytes;
}

// A child's output stream: Buffers by default, text once setEncoding names an encoding, with a
// character that two reads split held back until it is whole.
class ChildOutput extends EventEmitter {
  private encoding: string | undefined;
  private held: Uint8Array = new Uint8Array(0);
  setEncoding(encoding: string = "utf8") {
    this.encoding = encoding;
    return this;
  }
  deliver(chunk: Uint8Array) {
    if (!this.encoding) {
      this.emit("data", Buffer.wrap(chunk));
      return;
    }
    const bytes = this.held.length ? Buffer.concat([this.held, chunk]) : chunk;
    const keep = unfinishedTail(bytes, this.encoding);
    this.held = bytes.slice(bytes.length - keep);
    if (bytes.length > keep) this.emit("data", Buffer.wrap(bytes.subarray(0, bytes.length - keep)).toString(this.encoding));
  }
  finish() {
    if (this.held.length && this.encoding) this.emit("data", Buffer.wrap(this.held).toString(this.encoding));
    this.held = new Uint8Array(0);
    this.readableEnded = true;
    this.emit("end");
  }
  readableEnded = false;
  [Symbol.asyncIterator]() {
    return chunksOf(this);
  }
}

class ChildProcess extends EventEmitter {
  stdout = new ChildOutput();
  stderr = new ChildOutput();
  stdin = { write: () => true, end: () => undefined };
  exitCode: number | null = null;
  signalCode: string | null = null;
  killed = false;
  // No process number when the program could not be started, as in Node.
  constructor(readonly pid: number | undefined) {
    super();
  }
  // The program never waits for its children before it ends a command, so there is nothing for
  // these to change; code that detaches a helper calls them all the same.
  ref() {
    return this;
  }
  unref() {
    return this;
  }
  kill(signal: string | number = "SIGTERM") {
    const number = signalNumber(signal);
    try {
      invokeSync("proc", "kill", this.pid, number);
      this.killed = true;
      return true;
    } catch {
      return false;
    }
  }
}

async function pump(child: ChildProcess, stream: 1 | 2, target: ChildOutput) {
  for (;;) {
    const chunk = await invoke<string | undefined>("proc", "read", child.pid, stream);
    if (chunk === undefined || chunk === null) return;
    target.deliver(base64Decode(chunk));
  }
}

// A program that is missing or may not be run is no exception in Node: spawnSync answers with it
// in "error" and spawn emits it on the child, so code that checks for a missing tool keeps
// working. Wrong arguments still throw.
function spawnFailure(error: unknown, syscall: "spawn" | "spawnSync", command: string, args: string[]) {
  const code = (error as HostError | undefined)?.code;
  if (code !== "ENOENT" && code !== "EACCES") return undefined;
  return Object.assign(new Error(`${syscall} ${command} ${code}`), {
    errno: code === "ENOENT" ? -2 : -13, code, syscall: `${syscall} ${command}`, path: command, spawnargs: args,
  });
}

// An abort signal in the options ends the child (useExec aborts the run it no longer wants) and
// fails it with AbortError.
function abortWith(child: ChildProcess, options: SpawnOptions | undefined) {
  const signal = options?.signal;
  if (!signal || typeof signal.addEventListener !== "function") return;
  const abort = () => {
    child.kill(options?.killSignal ?? "SIGTERM");
    const error = Object.assign(new Error("The operation was aborted"), { name: "AbortError", code: "ABORT_ERR", cause: signal.reason });
    if (child.listenerCount("error") > 0) child.emit("error", error);
    else log("error", [error]);
  };
  if (signal.aborted) {
    Promise.resolve().then(abort);
    return;
  }
  signal.addEventListener("abort", abort, { once: true });
  child.on("close", () => signal.removeEventListener("abort", abort));
}

function spawnChild(command: string, args: string[] | undefined, options: SpawnOptions | undefined, shell: boolean) {
  let pid: number;
  try {
    pid = invokeSync<number>("proc", "start", launchOptions(command, args, options, shell));
  } catch (error) {
    const failure = spawnFailure(error, "spawn", command, args ?? []);
    if (!failure) throw error;
    const failed = new ChildProcess(undefined);
    Promise.resolve().then(() => failed.emit("error", failure));
    return failed;
  }
  const child = new ChildProcess(pid);
  abortWith(child, options);
  if (options?.detached) {
    Promise.resolve().then(() => child.emit("spawn"));
    return child;
  }
  Promise.resolve().then(async () => {
    child.emit("spawn");
    try {
      await Promise.all([pump(child, 1, child.stdout), pump(child, 2, child.stderr)]);
      const result = await invoke<RunResult>("proc", "wait", pid);
      // The time limit's signal counts as a kill, as in Node.
      if (result.timedOut) child.killed = true;
      child.exitCode = result.signal ? null : result.status;
      child.signalCode = result.signal;
      child.stdout.finish();
      child.stderr.finish();
      child.emit("exit", child.exitCode, child.signalCode);
      child.emit("close", child.exitCode, child.signalCode);
    } catch (error) {
      child.emit("error", error);
    }
  });
  return child;
}

// The promise form of a function, when it has one of its own (exec and execFile resolve with
// both streams), as Node's util.promisify looks for it.
const promisifyCustom = Symbol.for("nodejs.util.promisify.custom");

export const child_process = {
  spawnSync(command: string, args?: string[] | SpawnOptions, options?: SpawnOptions) {
    if (!Array.isArray(args)) {
      options = args;
      args = [];
    }
    let result: RunResult;
    try {
      result = invokeSync<RunResult>("proc", "run", syncLaunch(command, args, options, !!options?.shell));
    } catch (error) {
      const failure = spawnFailure(error, "spawnSync", command, args);
      if (!failure) throw error;
      return { pid: 0, status: null, signal: null, stdout: null, stderr: null, output: null, error: failure };
    }
    // Node reports a child its time limit ended as the error ETIMEDOUT beside the signal.
    const timedOut = result.timedOut
      ? Object.assign(new Error(`spawnSync ${command} ETIMEDOUT`), {
          errno: -110, code: "ETIMEDOUT", syscall: `spawnSync ${command}`, path: command, spawnargs: args,
        })
      : result.maxBufferExceeded
      ? noBuffersError(command, args, result)
      : undefined;
    return {
      ...(timedOut ? { error: timedOut } : {}),
      pid: 0,
      status: result.signal ? null : result.status,
      signal: result.signal,
      stdout: decodeOutput(result.stdout, options?.encoding),
      stderr: decodeOutput(result.stderr, options?.encoding),
      output: [null, decodeOutput(result.stdout, options?.encoding), decodeOutput(result.stderr, options?.encoding)],
    };
  },
  execSync(command: string, options?: SpawnOptions) {
    const result = invokeSync<RunResult>("proc", "run", syncLaunch(command, [], options, true));
    if (result.maxBufferExceeded) throw noBuffersError("/bin/sh", ["-c", command], result, options?.encoding);
    if (result.status !== 0 || result.signal)
      throw new ExecError(`Command failed: ${command}\n${decodeOutput(result.stderr, "utf8")}`, result, options?.encoding);
    return decodeOutput(result.stdout, options?.encoding);
  },
  execFileSync(file: string, args?: string[] | SpawnOptions, options?: SpawnOptions) {
    if (!Array.isArray(args)) {
      options = args;
      args = [];
    }
    const result = invokeSync<RunResult>("proc", "run", syncLaunch(file, args, options, false));
    if (result.maxBufferExceeded) throw noBuffersError(file, args, result, options?.encoding);
    if (result.status !== 0 || result.signal)
      throw new ExecError(`Command failed: ${file} ${args.join(" ")}`, result, options?.encoding);
    return decodeOutput(result.stdout, options?.encoding);
  },
  spawn(command: string, args?: string[] | SpawnOptions, options?: SpawnOptions) {
    if (!Array.isArray(args)) {
      options = args;
      args = [];
    }
    return spawnChild(command, args, options, !!options?.shell);
  },
  exec(command: string, options?: unknown, callback?: (e: unknown, out: unknown, err: unknown) => void) {
    if (typeof options === "function") {
      callback = options as typeof callback;
      options = undefined;
    }
    return execWith(command, [], options as SpawnOptions | undefined, true, callback);
  },
  execFile(file: string, args?: unknown, options?: unknown, callback?: (e: unknown, out: unknown, err: unknown) => void) {
    if (typeof args === "function") {
      callback = args as typeof callback;
      args = [];
    } else if (typeof options === "function") {
      callback = options as typeof callback;
      options = undefined;
    }
    if (!Array.isArray(args)) {
      options = args;
      args = [];
    }
    return execWith(file, args as string[], options as SpawnOptions | undefined, false, callback);
  },
};

// `await promisify(exec)(…)` gives { stdout, stderr }; a failure keeps both on the error.
for (const name of ["exec", "execFile"] as const) {
  const original = child_process[name] as (...args: unknown[]) => unknown;
  Object.defineProperty(original, promisifyCustom, {
    value: (...args: unknown[]) => new Promise((resolve, reject) => {
      original(...args, (error: unknown, stdout: unknown, stderr: unknown) => (error ? reject(error) : resolve({ stdout, stderr })));
    }),
  });
}

function execWith(command: string, args: string[], options: SpawnOptions | undefined, shell: boolean,
                  callback?: (e: unknown, out: unknown, err: unknown) => void) {
  const encoding = options?.encoding ?? "utf8";
  let child: ChildProcess;
  try {
    child = spawnChild(command, args, options, shell);
  } catch (error) {
    Promise.resolve().then(() => callback?.(error, "", ""));
    return new ChildProcess(0);
  }
  const out: Uint8Array[] = [];
  const err: Uint8Array[] = [];
  // The caller may have asked the streams for text; the callback gets the whole of each.
  const bytes = (chunk: Uint8Array | string) => (typeof chunk === "string" ? Buffer.from(chunk) : chunk);
  // As in Node, a stream that passes maxBuffer keeps what fits, ends the child and answers with
  // ERR_CHILD_PROCESS_STDIO_MAXBUFFER at once, instead of gathering for as long as it writes.
  const maxBuffer = maxBufferOf(options) ?? Infinity;
  const sizes = { stdout: 0, stderr: 0 };
  const collect = (name: "stdout" | "stderr", into: Uint8Array[]) => (chunk: Uint8Array | string) => {
    if (answered) return;
    const data = bytes(chunk);
    const room = maxBuffer - sizes[name];
    into.push(data.length > room ? data.subarray(0, room) : data);
    sizes[name] += Math.min(data.length, room);
    if (data.length <= room) return;
    child.kill(options?.killSignal ?? "SIGTERM");
    const stdout = encoding === "buffer" ? Buffer.concat(out) : Buffer.concat(out).toString(encoding);
    const stderr = encoding === "buffer" ? Buffer.concat(err) : Buffer.concat(err).toString(encoding);
    const error = Object.assign(new RangeError(`${name} maxBuffer length exceeded`), {
      code: "ERR_CHILD_PROCESS_STDIO_MAXBUFFER", stdout, stderr, killed: child.killed,
    });
    callback?.(error, stdout, stderr);
  };
  child.stdout.on("data", collect("stdout", out));
  child.stderr.on("data", collect("stderr", err));
  // One answer: an abort or a launch failure, else the end of the child.
  const original = callback;
  let answered = false;
  callback = (...args) => {
    if (answered) return;
    answered = true;
    original?.(...args);
  };
  child.on("close", (code: number | null, signal: string | null) => {
    const stdout = encoding === "buffer" ? Buffer.concat(out) : Buffer.concat(out).toString(encoding);
    const stderr = encoding === "buffer" ? Buffer.concat(err) : Buffer.concat(err).toString(encoding);
    if (code !== 0 || signal) {
      const error = Object.assign(new Error(`Command failed: ${command}\n${String(stderr)}`), { code, signal, stdout, stderr, killed: child.killed });
      callback?.(error, stdout, stderr);
    } else callback?.(null, stdout, stderr);
  });
  child.on("error", (error: unknown) => callback?.(error, "", ""));
  return child;
}

// ---------------------------------------------------------------- util

export function format(template: unknown, ...args: unknown[]): string {
  if (typeof template !== "string") return [template, ...args].map((a) => inspect(a)).join(" ");
  let index = 0;
  const text = template.replace(/%[sdifjoO%]/g, (token) => {
    if (token === "%%") return "%";
    if (index >= args.length) return token;
    const arg = args[index++];
    switch (token) {
      case "%d":
      case "%i":
        return String(parseInt(String(arg), 10));
      case "%f":
        return String(parseFloat(String(arg)));
      case "%j":
        return JSON.stringify(arg);
      case "%s":
        return typeof arg === "string" ? arg : inspect(arg);
      default:
        return inspect(arg);
    }
  });
  return [text, ...args.slice(index).map((a) => (typeof a === "string" ? a : inspect(a)))].join(" ");
}

export function inspect(value: unknown): string {
  if (typeof value === "string") return `'${value}'`;
  if (value instanceof Error) return value.stack ?? value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

function promisify<T>(fn: (...args: any[]) => void) {
  const custom = (fn as unknown as Record<symbol, unknown>)[promisifyCustom];
  if (typeof custom === "function") return custom as (...args: unknown[]) => Promise<T>;
  return (...args: unknown[]) => new Promise<T>((resolve, reject) => {
    fn(...args, (error: unknown, value: T) => (error ? reject(error) : resolve(value)));
  });
}
promisify.custom = promisifyCustom;

// Same values (NaN equal to NaN), the same prototypes and the same own keys in any order,
// compared all the way down; a cycle counts as equal where both sides repeat it.
function deepStrictEqual(a: unknown, b: unknown, seen: Map<object, object>): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  if (seen.get(a) === b) return true;
  seen.set(a, b);
  if (a instanceof Date) return a.getTime() === (b as Date).getTime();
  if (a instanceof RegExp) return String(a) === String(b);
  if (a instanceof Map) {
    const other = b as Map<unknown, unknown>;
    if (a.size !== other.size) return false;
    for (const [key, value] of a) if (!other.has(key) || !deepStrictEqual(value, other.get(key), seen)) return false;
    return true;
  }
  if (a instanceof Set) {
    const other = b as Set<unknown>;
    if (a.size !== other.size) return false;
    for (const value of a)
      if (!other.has(value) && !(typeof value === "object" && [...other].some((candidate) => deepStrictEqual(value, candidate, seen)))) return false;
    return true;
  }
  const keys = Object.keys(a as object);
  const otherKeys = Object.keys(b as object);
  if (keys.length !== otherKeys.length) return false;
  const record = a as Record<string, unknown>, otherRecord = b as Record<string, unknown>;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(otherRecord, key) && deepStrictEqual(record[key], otherRecord[key], seen));
}

export const util = {
  format,
  inspect,
  promisify,
  callbackify(fn: (...args: unknown[]) => Promise<unknown>) {
    return (...args: unknown[]) => {
      const callback = args.pop() as (e: unknown, v?: unknown) => void;
      fn(...args).then((v) => callback(null, v), (e) => callback(e));
    };
  },
  inherits(ctor: { prototype: object; super_?: unknown }, superCtor: { prototype: object }) {
    Object.setPrototypeOf(ctor.prototype, superCtor.prototype);
    ctor.super_ = superCtor;
  },
  deprecate<T>(fn: T) {
    return fn;
  },
  isDeepStrictEqual(a: unknown, b: unknown) {
    return deepStrictEqual(a, b, new Map());
  },
  types: {
    isDate: (v: unknown) => v instanceof Date,
    isRegExp: (v: unknown) => v instanceof RegExp,
    isPromise: (v: unknown) => v instanceof Promise,
  },
  TextEncoder,
  TextDecoder,
};

// ---------------------------------------------------------------- stream (enough for pipes of bytes)

export class Readable extends EventEmitter {
  private ended = false;
  readable = true;
  push(chunk: unknown) {
    if (chunk === null) {
      this.ended = true;
      Promise.resolve().then(() => this.emit("end"));
      return false;
    }
    Promise.resolve().then(() => this.emit("data", chunk));
    return true;
  }
  pipe<T extends Writable>(target: T) {
    this.on("data", (chunk: unknown) => target.write(chunk));
    this.on("end", () => target.end());
    return target;
  }
  setEncoding() {
    return this;
  }
  get readableEnded() {
    return this.ended;
  }
  [Symbol.asyncIterator]() {
    return chunksOf(this);
  }
  static from(items: Iterable<unknown>) {
    const stream = new Readable();
    Promise.resolve().then(() => {
      for (const item of items) stream.push(item);
      stream.push(null);
    });
    return stream;
  }
}
export class Writable extends EventEmitter {
  writable = true;
  writableFinished = false;
  write(chunk: unknown) {
    this.emit("data", chunk);
    return true;
  }
  end(chunk?: unknown) {
    if (chunk !== undefined) this.write(chunk);
    Promise.resolve().then(() => {
      this.writableFinished = true;
      this.emit("finish");
    });
    return this;
  }
}
export class PassThrough extends Readable {
  write(chunk: unknown) {
    return this.push(chunk);
  }
  end(chunk?: unknown) {
    if (chunk !== undefined) this.push(chunk);
    this.push(null);
    return this;
  }
}
// Resolves once the stream has ended or finished, rejects with its error.
interface StreamLike {
  on(name: string, listener: (...args: unknown[]) => void): unknown;
  off?(name: string, listener: (...args: unknown[]) => void): unknown;
  readableEnded?: boolean;
  writableFinished?: boolean;
  destroyed?: boolean;
  write?(chunk: unknown): unknown;
  end?(chunk?: unknown): unknown;
}
const isStream = (value: unknown): value is StreamLike =>
  typeof value === "object" && value !== null && typeof (value as StreamLike).on === "function";

export function finished(target: unknown): Promise<void> {
  return new Promise((resolve, reject) => {
    if (!isStream(target)) return resolve();
    if (target.readableEnded || target.writableFinished || target.destroyed) return resolve();
    const done = () => {
      cleanup();
      resolve();
    };
    const fail = (error: unknown) => {
      cleanup();
      reject(error);
    };
    const cleanup = () => {
      for (const name of ["end", "finish", "close"]) target.off?.(name, done);
      target.off?.("error", fail);
    };
    for (const name of ["end", "finish", "close"]) target.on(name, done);
    target.on("error", fail);
  });
}

// The chunks a readable stream emits, as an async iterable; its error ends the iteration.
async function* chunksOf(source: StreamLike): AsyncGenerator<unknown> {
  const queue: unknown[] = [];
  let ended = false;
  let failure: unknown;
  let wake: (() => void) | undefined;
  const notify = () => {
    wake?.();
    wake = undefined;
  };
  source.on("data", (chunk: unknown) => {
    queue.push(chunk);
    notify();
  });
  source.on("end", () => {
    ended = true;
    notify();
  });
  source.on("error", (error: unknown) => {
    failure = error ?? new Error("stream error");
    notify();
  });
  if (source.readableEnded) ended = true;
  for (;;) {
    if (queue.length) {
      yield queue.shift();
      continue;
    }
    if (failure !== undefined) throw failure;
    if (ended) return;
    await new Promise<void>((resolve) => (wake = resolve));
  }
}

function iterableOf(value: unknown): AsyncIterable<unknown> | Iterable<unknown> {
  if (isStream(value)) return chunksOf(value);
  if (value && (typeof (value as AsyncIterable<unknown>)[Symbol.asyncIterator] === "function" ||
                typeof (value as Iterable<unknown>)[Symbol.iterator] === "function"))
    return value as AsyncIterable<unknown>;
  throw Object.assign(new TypeError("pipeline: a source must be a stream or an iterable"), { code: "ERR_INVALID_ARG_TYPE" });
}

async function drainInto(chunks: AsyncIterable<unknown> | Iterable<unknown>, target: StreamLike) {
  for await (const chunk of chunks) target.write?.(chunk);
  target.end?.();
}

// Node's stream/promises pipeline: a source (stream, iterable or generator function), any
// transforms (duplex streams or async generator functions) and a destination (writable stream
// or async function); resolves when the destination has finished, rejects with the first error.
export async function pipeline(...items: unknown[]): Promise<unknown> {
  const last = items[items.length - 1];
  if (items.length > 2 && !isStream(last) && typeof last === "object" && last !== null &&
      typeof (last as AsyncIterable<unknown>)[Symbol.asyncIterator] !== "function")
    items.pop(); // options ({ signal, end })
  if (items.length < 2) throw Object.assign(new TypeError("pipeline needs a source and a destination"), { code: "ERR_MISSING_ARGS" });
  const source = items[0];
  let chunks = iterableOf(typeof source === "function" ? (source as () => unknown)() : source);
  const pending: Promise<unknown>[] = [];
  for (let i = 1; i < items.length; i++) {
    const step = items[i];
    const isLast = i === items.length - 1;
    if (typeof step === "function") {
      const result = (step as (input: unknown) => unknown)(chunks);
      if (isLast) {
        pending.push(Promise.resolve(result));
        break;
      }
      chunks = iterableOf(result);
    } else if (isStream(step)) {
      pending.push(drainInto(chunks, step));
      if (isLast) pending.push(finished(step));
      else chunks = chunksOf(step);
    } else {
      throw Object.assign(new TypeError("pipeline: each step must be a stream or a function"), { code: "ERR_INVALID_ARG_TYPE" });
    }
  }
  const results = await Promise.all(pending);
  return results[results.length - 1];
}

export const streamPromises = { pipeline, finished };

// Like Node's, the module itself is the base class of streams.
export const stream = Object.assign(class Stream extends EventEmitter {}, {
  Readable, Writable, PassThrough, Transform: PassThrough, Duplex: PassThrough, Stream: Readable, finished, pipeline,
  promises: streamPromises,
});

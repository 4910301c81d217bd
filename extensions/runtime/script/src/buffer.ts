// Bytes and text: UTF-8, base64 and hex conversions, and a Buffer in Node's manner built on
// Uint8Array. JavaScriptCore alone has none of these.

const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const B64_LOOKUP = new Int16Array(256).fill(-1);
for (let i = 0; i < B64.length; i++) B64_LOOKUP[B64.charCodeAt(i)] = i;
B64_LOOKUP["-".charCodeAt(0)] = 62;
B64_LOOKUP["_".charCodeAt(0)] = 63;

export function utf8Encode(text: string): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < text.length; i++) {
    let code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (next - 0xdc00);
        i++;
      } else code = 0xfffd;
    } else if (code >= 0xd800 && code <= 0xdfff) code = 0xfffd;
    if (code < 0x80) out.push(code);
    else if (code < 0x800) out.push(0xc0 | (code >> 6), 0x80 | (code & 63));
    else if (code < 0x10000) out.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
    else out.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 63), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
  }
  return Uint8Array.from(out);
}

// Invalid bytes become U+FFFD, one for each maximal part of a sequence as the Encoding Standard
// counts them, so a character cut short at the end of a chunk is a single replacement.
export function utf8Decode(bytes: Uint8Array): string {
  let out = "";
  const chunk: number[] = [];
  const flush = () => {
    out += String.fromCharCode(...chunk);
    chunk.length = 0;
  };
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    let code = 0xfffd;
    let length = 1;
    if (b < 0x80) code = b;
    else if (b >= 0xc2 && b <= 0xf4) {
      const needed = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
      // The second byte's range is narrower after these leads (no overlong forms, no surrogates,
      // nothing past U+10FFFF).
      const low = b === 0xe0 ? 0xa0 : b === 0xf0 ? 0x90 : 0x80;
      const high = b === 0xed ? 0x9f : b === 0xf4 ? 0x8f : 0xbf;
      let value = b & (needed === 1 ? 31 : needed === 2 ? 15 : 7);
      let seen = 0;
      while (seen < needed && i + 1 + seen < bytes.length) {
        const next = bytes[i + 1 + seen];
        if (seen === 0 ? next < low || next > high : (next & 0xc0) !== 0x80) break;
        value = (value << 6) | (next & 63);
        seen++;
      }
      length = 1 + seen;
      if (seen === needed) code = value;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      chunk.push(0xd800 + (code >> 10), 0xdc00 + (code & 1023));
    } else chunk.push(code);
    if (chunk.length > 4096) flush();
    i += length;
  }
  flush();
  return out;
}

export function base64Encode(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 3) {
    const a = bytes[i], b = bytes[i + 1], c = bytes[i + 2];
    out += B64[a >> 2] + B64[((a & 3) << 4) | ((b ?? 0) >> 4)];
    out += i + 1 < bytes.length ? B64[((b & 15) << 2) | ((c ?? 0) >> 6)] : "=";
    out += i + 2 < bytes.length ? B64[c & 63] : "=";
  }
  return out;
}

// Lenient like Node: skips characters outside the alphabet, accepts the URL-safe alphabet.
export function base64Decode(text: string): Uint8Array {
  const out: number[] = [];
  let buffer = 0, bits = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (text[i] === "=") break;
    const value = code < 256 ? B64_LOOKUP[code] : -1;
    if (value < 0) continue;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push((buffer >> bits) & 0xff);
    }
  }
  return Uint8Array.from(out);
}

export type Encoding = "utf8" | "utf-8" | "base64" | "base64url" | "hex" | "latin1" | "binary" | "ascii" | "ucs2" | "utf16le";

function normalizeEncoding(encoding?: string): string {
  const e = (encoding ?? "utf8").toLowerCase();
  if (e === "utf-8") return "utf8";
  if (e === "binary") return "latin1";
  if (e === "ucs-2" || e === "utf-16le") return "utf16le";
  return e;
}

export function encodeString(text: string, encoding?: string): Uint8Array {
  switch (normalizeEncoding(encoding)) {
    case "base64":
    case "base64url":
      return base64Decode(text);
    case "hex": {
      const out = new Uint8Array(Math.floor(text.length / 2));
      for (let i = 0; i < out.length; i++) {
        const byte = parseInt(text.substr(i * 2, 2), 16);
        if (Number.isNaN(byte)) return out.slice(0, i);
        out[i] = byte;
      }
      return out;
    }
    case "latin1":
    case "ascii":
      return Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
    case "utf16le": {
      const out = new Uint8Array(text.length * 2);
      for (let i = 0; i < text.length; i++) {
        out[i * 2] = text.charCodeAt(i) & 0xff;
        out[i * 2 + 1] = text.charCodeAt(i) >> 8;
      }
      return out;
    }
    default:
      return utf8Encode(text);
  }
}

export function decodeBytes(bytes: Uint8Array, encoding?: string): string {
  switch (normalizeEncoding(encoding)) {
    case "base64":
      return base64Encode(bytes);
    case "base64url":
      return base64Encode(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    case "hex":
      return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
    case "latin1":
      return Array.from(bytes, (b) => String.fromCharCode(b)).join("");
    case "ascii":
      return Array.from(bytes, (b) => String.fromCharCode(b & 0x7f)).join("");
    case "utf16le": {
      let out = "";
      for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
      return out;
    }
    default:
      return utf8Decode(bytes);
  }
}

export class Buffer extends Uint8Array {
  static from(value: unknown, encodingOrOffset?: unknown, length?: number): Buffer {
    if (typeof value === "string") return Buffer.wrap(encodeString(value, encodingOrOffset as string));
    if (value instanceof ArrayBuffer) {
      const offset = Number(encodingOrOffset ?? 0);
      return new Buffer(value, offset, length ?? value.byteLength - offset);
    }
    if (ArrayBuffer.isView(value)) {
      const view = value as ArrayBufferView;
      return Buffer.wrap(new Uint8Array(view.buffer, view.byteOffset, view.byteLength).slice());
    }
    if (Array.isArray(value)) return Buffer.wrap(Uint8Array.from(value as number[]));
    if (value && typeof value === "object" && (value as { type?: string }).type === "Buffer")
      return Buffer.wrap(Uint8Array.from((value as { data: number[] }).data));
    throw new TypeError("The first argument must be a string, Buffer, ArrayBuffer, Array, or array-like object.");
  }
  static wrap(bytes: Uint8Array): Buffer {
    return new Buffer(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  static alloc(size: number, fill?: number | string): Buffer {
    const buffer = new Buffer(size);
    if (typeof fill === "number") buffer.fill(fill);
    else if (typeof fill === "string" && fill.length) {
      const pattern = utf8Encode(fill);
      for (let i = 0; i < size; i++) buffer[i] = pattern[i % pattern.length];
    }
    return buffer;
  }
  static allocUnsafe(size: number): Buffer {
    return new Buffer(size);
  }
  static isBuffer(value: unknown): value is Buffer {
    return value instanceof Buffer;
  }
  static isEncoding(encoding: string) {
    return ["utf8", "base64", "base64url", "hex", "latin1", "ascii", "ucs2", "utf16le"].includes(normalizeEncoding(encoding));
  }
  static byteLength(value: unknown, encoding?: string): number {
    if (typeof value === "string") return encodeString(value, encoding).length;
    if (ArrayBuffer.isView(value)) return (value as ArrayBufferView).byteLength;
    if (value instanceof ArrayBuffer) return value.byteLength;
    return 0;
  }
  static concat(list: Uint8Array[], totalLength?: number): Buffer {
    const total = totalLength ?? list.reduce((sum, b) => sum + b.length, 0);
    const out = Buffer.alloc(total);
    let offset = 0;
    for (const item of list) {
      if (offset >= total) break;
      out.set(item.subarray(0, total - offset), offset);
      offset += item.length;
    }
    return out;
  }
  static compare(a: Uint8Array, b: Uint8Array): number {
    for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
  }
  toString(encoding?: string, start = 0, end = this.length): string {
    return decodeBytes(this.subarray(start, end), encoding);
  }
  toJSON() {
    return { type: "Buffer", data: Array.from(this) };
  }
  equals(other: Uint8Array) {
    return Buffer.compare(this, other) === 0;
  }
  compare(other: Uint8Array) {
    return Buffer.compare(this, other);
  }
  // Node's forms: (text, encoding), (text, offset, encoding) and (text, offset, length, encoding).
  write(text: string, ...rest: unknown[]) {
    const encoding = typeof rest[rest.length - 1] === "string" ? (rest.pop() as string) : undefined;
    const offset = rest[0] === undefined ? 0 : Number(rest[0]);
    if (!Number.isInteger(offset) || offset < 0 || offset > this.length)
      throw Object.assign(new RangeError(`The value of "offset" is out of range. It must be >= 0 && <= ${this.length}. Received ${offset}`), { code: "ERR_OUT_OF_RANGE" });
    const room = this.length - offset;
    const length = rest[1] === undefined ? room : Math.min(Math.max(0, Math.trunc(Number(rest[1])) || 0), room);
    const bytes = encodeString(String(text), encoding);
    let count = Math.min(bytes.length, length);
    // A character that does not fit is left out whole, never written in part.
    const utf8 = ["utf8", "utf-8"].includes((encoding ?? "utf8").toLowerCase());
    if (utf8) while (count > 0 && count < bytes.length && (bytes[count] & 0xc0) === 0x80) count--;
    this.set(bytes.subarray(0, count), offset);
    return count;
  }
  slice(start?: number, end?: number): Buffer {
    return this.subarray(start, end);
  }
  subarray(start?: number, end?: number): Buffer {
    const view = Uint8Array.prototype.subarray.call(this, start, end);
    return new Buffer(view.buffer, view.byteOffset, view.byteLength);
  }
  copy(target: Uint8Array, targetStart = 0, sourceStart = 0, sourceEnd = this.length) {
    const part = this.subarray(sourceStart, sourceEnd);
    const count = Math.min(part.length, target.length - targetStart);
    target.set(part.subarray(0, count), targetStart);
    return count;
  }
  // Node's fill(value, offset, end, encoding): text and bytes repeat, a number keeps its low byte.
  fill(value: unknown, ...rest: unknown[]): this {
    const encoding = typeof rest[rest.length - 1] === "string" ? (rest.pop() as string) : undefined;
    const start = rest[0] === undefined ? 0 : Number(rest[0]);
    const end = rest[1] === undefined ? this.length : Number(rest[1]);
    if (typeof value === "number" || typeof value === "boolean") {
      Uint8Array.prototype.fill.call(this, Number(value) & 255, start, end);
      return this;
    }
    const pattern = typeof value === "string" ? encodeString(value, encoding) : ArrayBuffer.isView(value)
      ? new Uint8Array(value.buffer, value.byteOffset, value.byteLength) : new Uint8Array(0);
    if (!pattern.length) {
      Uint8Array.prototype.fill.call(this, 0, start, end);
      return this;
    }
    for (let i = Math.max(0, start), j = 0; i < Math.min(end, this.length); i++, j++) this[i] = pattern[j % pattern.length];
    return this;
  }
  private needle(value: unknown, encoding?: string): Uint8Array {
    if (typeof value === "string") return encodeString(value, encoding);
    return value as Uint8Array;
  }
  private start(from: unknown, fallback: number) {
    if (from === undefined || typeof from === "string") return fallback;
    const at = Math.trunc(Number(from)) || 0;
    return at < 0 ? Math.max(0, this.length + at) : at;
  }
  indexOf(value: unknown, from?: unknown, encoding?: string): number {
    if (typeof from === "string") encoding = from;
    const begin = this.start(from, 0);
    if (typeof value === "number") return Uint8Array.prototype.indexOf.call(this, value & 255, begin);
    const needle = this.needle(value, encoding);
    outer: for (let i = begin; i <= this.length - needle.length; i++) {
      for (let j = 0; j < needle.length; j++) if (this[i + j] !== needle[j]) continue outer;
      return i;
    }
    return -1;
  }
  lastIndexOf(value: unknown, from?: unknown, encoding?: string): number {
    if (typeof from === "string") encoding = from;
    if (typeof value === "number") return Uint8Array.prototype.lastIndexOf.call(this, value & 255, this.start(from, this.length - 1));
    const needle = this.needle(value, encoding);
    outer: for (let i = Math.min(this.start(from, this.length), this.length - needle.length); i >= 0; i--) {
      for (let j = 0; j < needle.length; j++) if (this[i + j] !== needle[j]) continue outer;
      return i;
    }
    return -1;
  }
  includes(value: unknown, from?: unknown, encoding?: string): boolean {
    return this.indexOf(value, from, encoding) !== -1;
  }
}

// Node's fixed-width readers and writers, each a DataView access of its width and byte order,
// under both spellings Node gives them (readUInt8 and readUint8).
type Access = [name: string, size: number, get: string, set: string, little: boolean];
const accesses: Access[] = [
  ["UInt8", 1, "getUint8", "setUint8", false], ["Int8", 1, "getInt8", "setInt8", false],
  ["UInt16LE", 2, "getUint16", "setUint16", true], ["UInt16BE", 2, "getUint16", "setUint16", false],
  ["Int16LE", 2, "getInt16", "setInt16", true], ["Int16BE", 2, "getInt16", "setInt16", false],
  ["UInt32LE", 4, "getUint32", "setUint32", true], ["UInt32BE", 4, "getUint32", "setUint32", false],
  ["Int32LE", 4, "getInt32", "setInt32", true], ["Int32BE", 4, "getInt32", "setInt32", false],
  ["FloatLE", 4, "getFloat32", "setFloat32", true], ["FloatBE", 4, "getFloat32", "setFloat32", false],
  ["DoubleLE", 8, "getFloat64", "setFloat64", true], ["DoubleBE", 8, "getFloat64", "setFloat64", false],
  ["BigUInt64LE", 8, "getBigUint64", "setBigUint64", true], ["BigUInt64BE", 8, "getBigUint64", "setBigUint64", false],
  ["BigInt64LE", 8, "getBigInt64", "setBigInt64", true], ["BigInt64BE", 8, "getBigInt64", "setBigInt64", false],
];

function outOfRange(offset: number, size: number, length: number) {
  return Object.assign(new RangeError(`The value of "offset" is out of range. It must be >= 0 and <= ${length - size}. Received ${offset}`),
    { code: "ERR_OUT_OF_RANGE" });
}

function checkedOffset(buffer: Uint8Array, offset: unknown, size: number): number {
  const at = offset === undefined ? 0 : Number(offset);
  if (!Number.isInteger(at) || at < 0 || at + size > buffer.length) throw outOfRange(at, size, buffer.length);
  return at;
}

function viewOf(buffer: Uint8Array) {
  return new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}

function checkedWidth(byteLength: unknown): number {
  const width = Number(byteLength);
  if (!Number.isInteger(width) || width < 1 || width > 6)
    throw Object.assign(new RangeError(`The value of "byteLength" is out of range. It must be >= 1 and <= 6. Received ${byteLength}`),
      { code: "ERR_OUT_OF_RANGE" });
  return width;
}

// Up to six bytes as an unsigned number; big-endian when `big`.
function readWidth(buffer: Uint8Array, offset: number, width: number, big: boolean): number {
  let value = 0;
  for (let i = 0; i < width; i++) value = value * 256 + buffer[offset + (big ? i : width - 1 - i)];
  return value;
}

function writeWidth(buffer: Uint8Array, value: number, offset: number, width: number, big: boolean) {
  let rest = value < 0 ? value + 2 ** (8 * width) : value;
  for (let i = 0; i < width; i++) {
    buffer[offset + (big ? width - 1 - i : i)] = rest % 256;
    rest = Math.floor(rest / 256);
  }
  return offset + width;
}

const methods: Record<string, (this: Uint8Array, ...args: any[]) => unknown> = {
  readUIntBE(offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    return readWidth(this, checkedOffset(this, offset, width), width, true);
  },
  readUIntLE(offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    return readWidth(this, checkedOffset(this, offset, width), width, false);
  },
  readIntBE(offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    const value = readWidth(this, checkedOffset(this, offset, width), width, true);
    return value >= 2 ** (8 * width - 1) ? value - 2 ** (8 * width) : value;
  },
  readIntLE(offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    const value = readWidth(this, checkedOffset(this, offset, width), width, false);
    return value >= 2 ** (8 * width - 1) ? value - 2 ** (8 * width) : value;
  },
  writeUIntBE(value: number, offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    return writeWidth(this, Number(value), checkedOffset(this, offset, width), width, true);
  },
  writeUIntLE(value: number, offset: number, byteLength: number) {
    const width = checkedWidth(byteLength);
    return writeWidth(this, Number(value), checkedOffset(this, offset, width), width, false);
  },
};
methods.writeIntBE = methods.writeUIntBE;
methods.writeIntLE = methods.writeUIntLE;
for (const [name, size, get, set, little] of accesses) {
  methods[`read${name}`] = function (offset?: number) {
    return (viewOf(this) as any)[get](checkedOffset(this, offset, size), little);
  };
  methods[`write${name}`] = function (value: number | bigint, offset?: number) {
    const at = checkedOffset(this, offset, size);
    // Node keeps the low bits of an integer outside the field's range, as DataView does.
    (viewOf(this) as any)[set](at, typeof value === "bigint" ? value : get.startsWith("getBig") ? BigInt(value) : Number(value), little);
    return at + size;
  };
}
for (const name of Object.keys(methods)) {
  const target = Buffer.prototype as unknown as Record<string, unknown>;
  target[name] = methods[name];
  if (name.includes("UInt")) target[name.replace("UInt", "Uint")] = methods[name];
}

export interface Buffer {
  [method: `read${string}`]: (...args: any[]) => any;
  [method: `write${string}`]: (...args: any[]) => any;
}

export class TextEncoder {
  readonly encoding = "utf-8";
  encode(text = "") {
    return utf8Encode(String(text));
  }
}

// How many bytes at the end of a chunk cannot be decoded yet: a character, a base64 group or a
// UTF-16 unit that the next chunk completes.
export function unfinishedTail(bytes: Uint8Array, encoding: string) {
  switch (normalizeEncoding(encoding)) {
    case "utf8":
      for (let back = 1; back <= Math.min(3, bytes.length); back++) {
        const byte = bytes[bytes.length - back];
        if ((byte & 0xc0) === 0x80) continue;
        const needed = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        return needed > back ? back : 0;
      }
      return 0;
    case "base64":
    case "base64url":
      return bytes.length % 3;
    case "utf16le":
    case "ucs2":
      return bytes.length % 2;
    default:
      return 0;
  }
}

export class TextDecoder {
  readonly encoding: string;
  readonly fatal: boolean;
  readonly ignoreBOM: boolean;
  // Bytes of a character the last streamed chunk left unfinished, and whether the current
  // stream has begun (its byte-order mark is dropped only at the start).
  private held: Uint8Array = new Uint8Array(0);
  private started = false;
  constructor(label = "utf-8", options?: { fatal?: boolean; ignoreBOM?: boolean }) {
    this.encoding = label.toLowerCase() === "utf8" ? "utf-8" : label.toLowerCase();
    this.fatal = !!options?.fatal;
    this.ignoreBOM = !!options?.ignoreBOM;
  }
  decode(input?: ArrayBuffer | ArrayBufferView, options?: { stream?: boolean }) {
    let bytes = !input ? new Uint8Array(0)
      : input instanceof ArrayBuffer ? new Uint8Array(input) : new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (this.held.length) bytes = Buffer.concat([this.held, bytes]);
    const utf8 = this.encoding === "utf-8";
    const stream = !!options?.stream;
    const keep = stream ? unfinishedTail(bytes, this.encoding) : 0;
    this.held = bytes.slice(bytes.length - keep);
    bytes = bytes.subarray(0, bytes.length - keep);
    let text = decodeBytes(bytes, utf8 ? "utf8" : this.encoding);
    if (utf8 && this.fatal && text.includes("\uFFFD") && Buffer.compare(utf8Encode(text), bytes) !== 0) {
      this.held = new Uint8Array(0);
      this.started = false;
      throw Object.assign(new TypeError("The encoded data was not valid for encoding utf-8"), { code: "ERR_ENCODING_INVALID_ENCODED_DATA" });
    }
    if (utf8 && !this.ignoreBOM && !this.started && text.startsWith("\uFEFF")) text = text.slice(1);
    this.started = stream && (this.started || bytes.length > 0);
    return text;
  }
}

export function btoa(text: string) {
  return base64Encode(encodeString(String(text), "latin1"));
}

export function atob(text: string) {
  return decodeBytes(base64Decode(String(text)), "latin1");
}

// Node's string_decoder: what a chunk leaves unfinished (part of a character, of a base64 group)
// waits for the next write, so text read in pieces decodes as it would whole.
export class StringDecoder {
  readonly encoding: string;
  private held: Uint8Array = new Uint8Array(0);
  constructor(encoding = "utf8") {
    this.encoding = normalizeEncoding(encoding);
  }
  write(chunk: Uint8Array | string): string {
    if (typeof chunk === "string") return chunk;
    const bytes = this.held.length ? Buffer.concat([this.held, chunk]) : chunk;
    const keep = unfinishedTail(bytes, this.encoding);
    this.held = bytes.slice(bytes.length - keep);
    return decodeBytes(bytes.subarray(0, bytes.length - keep), this.encoding);
  }
  end(chunk?: Uint8Array | string): string {
    const text = chunk === undefined ? "" : this.write(chunk);
    const rest = this.held.length ? decodeBytes(this.held, this.encoding) : "";
    this.held = new Uint8Array(0);
    return text + rest;
  }
}

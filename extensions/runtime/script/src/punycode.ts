// Punycode (RFC 3492) and its use in internationalised domain names, as Node's punycode module
// offers them.

const base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700, initialBias = 72, initialN = 128;
const maxInt = 0x7fffffff;

function overflow(): never {
  throw new RangeError("Overflow: input needs wider integers to process");
}

function adapt(delta: number, numPoints: number, firstTime: boolean): number {
  let k = 0;
  delta = firstTime ? Math.floor(delta / damp) : delta >> 1;
  delta += Math.floor(delta / numPoints);
  for (; delta > ((base - tMin) * tMax) >> 1; k += base) delta = Math.floor(delta / (base - tMin));
  return Math.floor(k + ((base - tMin + 1) * delta) / (delta + skew));
}

const digitToBasic = (digit: number) => digit + 22 + 75 * (digit < 26 ? 1 : 0);
function basicToDigit(codePoint: number): number {
  if (codePoint >= 0x30 && codePoint < 0x3a) return 26 + (codePoint - 0x30);
  if (codePoint >= 0x41 && codePoint < 0x5b) return codePoint - 0x41;
  if (codePoint >= 0x61 && codePoint < 0x7b) return codePoint - 0x61;
  return base;
}

export function ucs2decode(text: string): number[] {
  return Array.from(text, (c) => c.codePointAt(0) as number);
}
export function ucs2encode(codePoints: number[]): string {
  return String.fromCodePoint(...codePoints);
}

export function decode(input: string): string {
  const output: number[] = [];
  let i = 0, n = initialN, bias = initialBias;
  let basic = input.lastIndexOf("-");
  if (basic < 0) basic = 0;
  for (let j = 0; j < basic; ++j) {
    if (input.charCodeAt(j) >= 0x80) throw new RangeError("Illegal input >= 0x80 (not a basic code point)");
    output.push(input.charCodeAt(j));
  }
  for (let index = basic > 0 ? basic + 1 : 0; index < input.length; ) {
    const oldi = i;
    for (let w = 1, k = base; ; k += base) {
      if (index >= input.length) throw new RangeError("Invalid input");
      const digit = basicToDigit(input.charCodeAt(index++));
      if (digit >= base) throw new RangeError("Invalid input");
      if (digit > Math.floor((maxInt - i) / w)) overflow();
      i += digit * w;
      const t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
      if (digit < t) break;
      if (w > Math.floor(maxInt / (base - t))) overflow();
      w *= base - t;
    }
    const out = output.length + 1;
    bias = adapt(i - oldi, out, oldi === 0);
    if (Math.floor(i / out) > maxInt - n) overflow();
    n += Math.floor(i / out);
    i %= out;
    output.splice(i++, 0, n);
  }
  return ucs2encode(output);
}

export function encode(text: string): string {
  const input = ucs2decode(text);
  const output: string[] = [];
  let n = initialN, delta = 0, bias = initialBias;
  for (const c of input) if (c < 0x80) output.push(String.fromCharCode(c));
  const basicLength = output.length;
  let handled = basicLength;
  if (basicLength) output.push("-");
  while (handled < input.length) {
    let m = maxInt;
    for (const c of input) if (c >= n && c < m) m = c;
    if (m - n > Math.floor((maxInt - delta) / (handled + 1))) overflow();
    delta += (m - n) * (handled + 1);
    n = m;
    for (const c of input) {
      if (c < n && ++delta > maxInt) overflow();
      if (c === n) {
        let q = delta;
        for (let k = base; ; k += base) {
          const t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
          if (q < t) break;
          output.push(String.fromCharCode(digitToBasic(t + ((q - t) % (base - t)))));
          q = Math.floor((q - t) / (base - t));
        }
        output.push(String.fromCharCode(digitToBasic(q)));
        bias = adapt(delta, handled + 1, handled === basicLength);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return output.join("");
}

// Domain names and e-mail addresses: only the labels with non-ASCII characters change.
function mapDomain(domain: string, label: (part: string) => string): string {
  const at = domain.lastIndexOf("@");
  const local = at >= 0 ? domain.slice(0, at + 1) : "";
  const host = (at >= 0 ? domain.slice(at + 1) : domain).replace(/[\u3002\uFF0E\uFF61]/g, ".");
  return local + host.split(".").map(label).join(".");
}

export function toASCII(domain: string): string {
  return mapDomain(domain, (part) => (/[^\0-\x7f]/.test(part) ? `xn--${encode(part)}` : part));
}

export function toUnicode(domain: string): string {
  return mapDomain(domain, (part) => (/^xn--/i.test(part) ? decode(part.slice(4).toLowerCase()) : part));
}

export const punycode = { decode, encode, toASCII, toUnicode, ucs2: { decode: ucs2decode, encode: ucs2encode }, version: "2.1.0" };

import { test } from "node:test";
import assert from "node:assert/strict";
import { createElement as h } from "react";
import { Buffer, base64Decode, base64Encode, utf8Decode, utf8Encode } from "../src/buffer";
import { fireTimer, installHost, invoke, settle, type NativeHost } from "../src/host";
import { path, openFlags } from "../src/node";
import { PROP_SLOT, batched, createRoot, serialize, type Container, type Instance } from "../src/reconciler";
import { Action, ActionPanel, List, Form } from "../src/api";
import { URL, URLSearchParams, fetch } from "../src/web";

const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

function fakeHost(overrides: Partial<NativeHost> = {}): NativeHost & { calls: string[][] } {
  const calls: string[][] = [];
  return {
    calls,
    log() {},
    render() {},
    failed() {},
    navigationDepthChanged() {},
    finished() {},
    fieldCommand() {},
    invoke: (...args: string[]) => void calls.push(args),
    invokeSync: () => JSON.stringify({ ok: true, value: null }),
    startTimer() {},
    clearTimer() {},
    ...overrides,
  };
}

test("bytes: UTF-8 and base64 round trips, lone surrogates replaced", () => {
  const text = "héllo \u{1F600} \u0000 end";
  assert.equal(utf8Decode(utf8Encode(text)), text);
  assert.equal(utf8Decode(utf8Encode("\uD800x")), "\uFFFDx");
  assert.equal(utf8Decode(Uint8Array.from([0xc3])), "\uFFFD");
  const replaced: [number[], string][] = [
    [[0xe2, 0x82], "\uFFFD"],
    [[0xe2, 0x82, 0x41], "\uFFFDA"],
    [[0xf0, 0x9f, 0x98], "\uFFFD"],
    [[0xc0, 0xaf], "\uFFFD\uFFFD"],
    [[0xed, 0xa0, 0x80], "\uFFFD\uFFFD\uFFFD"],
    [[0xf4, 0x90, 0x80, 0x80], "\uFFFD\uFFFD\uFFFD\uFFFD"],
    [[0x80, 0xe2, 0x82, 0xac], "\uFFFD€"],
  ];
  for (const [input, text] of replaced) assert.equal(utf8Decode(Uint8Array.from(input)), text, input.join(","));
  for (const sample of ["", "f", "fo", "foo", "foob"]) {
    const bytes = utf8Encode(sample);
    assert.deepEqual(base64Decode(base64Encode(bytes)), bytes);
  }
  assert.equal(base64Encode(utf8Encode("foobar")), "Zm9vYmFy");
  assert.equal(Buffer.from("68656c6c6f", "hex").toString(), "hello");
  assert.equal(Buffer.from("hello").toString("base64url"), "aGVsbG8");
  assert.equal(Buffer.concat([Buffer.from("a"), Buffer.from("bc")]).toString(), "abc");
  assert.ok(Buffer.from("abc").subarray(1) instanceof Buffer);
});

test("path and URL helpers behave like Node's", () => {
  assert.equal(path.join("/a/b", "../c", "./d"), "/a/c/d");
  assert.equal(path.normalize("a//b/../c/"), "a/c/");
  assert.equal(path.dirname("/a/b/"), "/a");
  assert.equal(path.basename("/a/b.txt", ".txt"), "b");
  assert.equal(path.extname(".bashrc"), "");
  assert.equal(path.relative("/a/b/c", "/a/d"), "../../d");
  const url = new URL("HTTPS://Example.com:443/a/../b?q=1 2#frag");
  assert.equal(url.href, "https://example.com/b?q=1%202#frag");
  assert.equal(url.searchParams.get("q"), "1 2");
  url.searchParams.set("q", "x&y");
  assert.equal(url.search, "?q=x%26y");
  assert.equal(new URL("../c?d", "http://h/a/b/").href, "http://h/a/c?d");
  assert.throws(() => new URL("not a url"));
  assert.equal(new URLSearchParams({ a: "1", b: "é" }).toString(), "a=1&b=%C3%A9");
  assert.equal(openFlags("w"), 0x1 | 0x200 | 0x400);
});

test("host calls settle with values and errors", async () => {
  const host = fakeHost();
  installHost(host);
  const ok = invoke("storage", "get", "k", new Date(0));
  const bad = invoke("storage", "get", "k");
  const [first, second] = host.calls;
  assert.deepEqual(JSON.parse(first[3]), ["k", { $date: "1970-01-01T00:00:00.000Z" }]);
  settle(first[0], true, '"v"');
  settle(second[0], false, "No extension command is running.");
  assert.equal(await ok, "v");
  await assert.rejects(bad, /No extension command is running\./);
  installHost(undefined);
});

test("render tree: slots become props, handlers keep their ids across renders", async () => {
  installHost(fakeHost());
  let commits = 0;
  const root = createRoot(() => commits++, (e) => { throw e; });
  const clicks: string[] = [];
  const tree = (label: string) =>
    h(List, { isLoading: false, searchBarPlaceholder: label },
      h(List.Section, { title: "S" },
        h(List.Item, {
          key: "a", title: "A", subtitle: label, accessories: [{ date: new Date(0) }],
          actions: h(ActionPanel, null, h(Action, { title: "Go", onAction: () => clicks.push(label) })),
        })));
  batched(() => root.render(h("__screen", { active: true }, tree("one"))));
  await tick();
  const first = serialize(root.container);
  const screen = JSON.parse(first.json).children[0];
  const list = screen.children[0];
  assert.equal(list.type, "List");
  const item = list.children[0].children[0];
  assert.equal(item.props.subtitle, "one");
  assert.deepEqual(item.props.accessories, [{ date: { $date: "1970-01-01T00:00:00.000Z" } }]);
  const panel = item.props.actions;
  assert.equal(panel.type, "ActionPanel");
  const action = panel.children[0];
  const handlerId = action.props.onAction.$fn;
  assert.ok(first.handlers.has(handlerId));

  batched(() => root.render(h("__screen", { active: true }, tree("two"))));
  await tick();
  const second = serialize(root.container);
  const again = JSON.parse(second.json).children[0].children[0].children[0].children[0];
  assert.equal(again.id, item.id);
  assert.equal(again.props.actions.children[0].props.onAction.$fn, handlerId);
  await second.handlers.get(handlerId)!();
  assert.deepEqual(clicks, ["two"]);
  assert.ok(commits >= 2);
  installHost(undefined);
});

test("a keyed list keeps its order through filtering, insertions, moves and removals", async () => {
  installHost(fakeHost());
  const root = createRoot(() => undefined, (e) => { throw e; });
  const show = async (keys: number[]) => {
    batched(() => root.render(h("__screen", { active: true },
      h(List, null, ...keys.map((k) => h(List.Item, { key: `k${k}`, title: `T${k}` }))))));
    await tick();
    const list = JSON.parse(serialize(root.container).json).children[0].children[0];
    return list.children.map((item: { id: number; props: { title: string } }) => ({ id: item.id, title: item.props.title }));
  };
  const all = Array.from({ length: 40 }, (_, i) => i);
  const first = await show(all);
  const ids = new Map(first.map((item: { id: number; title: string }) => [item.title, item.id]));
  const sequences = [
    all.filter((k) => k % 10 === 0),
    all,
    [...all].reverse(),
    [3, 1, 4, 15, 9, 2, 6, 39, 0],
    [0, 39, 6, 2, 9, 15, 4, 1, 3, 100, 101],
    [],
    [7, 8],
    all,
  ];
  for (const keys of sequences) {
    const shown = await show(keys);
    assert.deepEqual(shown.map((item: { title: string }) => item.title), keys.map((k) => `T${k}`));
  }
  // Rows that stayed through a render kept their nodes.
  const last = await show(all);
  const again = await show([...all].reverse());
  assert.deepEqual(again.map((item: { id: number }) => item.id), last.map((item: { id: number }) => item.id).reverse());
  assert.ok(ids.size === 40);
  installHost(undefined);
});

test("form fields report changes through onKestrovaChange and submit their values", async () => {
  installHost(fakeHost());
  const root = createRoot(() => undefined, (e) => { throw e; });
  const submitted: unknown[] = [];
  batched(() => root.render(h(Form, {
    actions: h(ActionPanel, null, h(Action.SubmitForm, { onSubmit: (v: unknown) => submitted.push(v) })),
  }, h(Form.TextField, { id: "name", title: "Name", defaultValue: "x" }), h(Form.Checkbox, { id: "ok", label: "OK" }))));
  await tick();
  let out = serialize(root.container);
  const form = JSON.parse(out.json).children[0];
  const [text, box] = form.children;
  assert.equal(text.props.value, "x");
  assert.equal(box.props.value, false);
  batched(() => out.handlers.get(text.props.onKestrovaChange.$fn)!("typed"));
  batched(() => out.handlers.get(box.props.onKestrovaChange.$fn)!(true));
  await tick();
  out = serialize(root.container);
  const submit = JSON.parse(out.json).children[0].props.actions.children[0];
  await out.handlers.get(submit.props.onAction.$fn)!();
  assert.deepEqual(submitted, [{ name: "typed", ok: true }]);
  installHost(undefined);
});

// The tree as JSON.stringify writes an object copy of it: the form the host reads.
function referenceSerialize(container: Container) {
  const handlers = new Map<string, unknown>();
  const plain = (v: unknown) => {
    if (!v || typeof v !== "object") return false;
    const proto = Object.getPrototypeOf(v);
    return proto === Object.prototype || proto === null;
  };
  const value = (v: unknown, path: string, depth: number): unknown => {
    if (depth > 64 || v === null || v === undefined) return null;
    if (typeof v === "function") {
      handlers.set(path, v);
      return { $fn: path };
    }
    if (typeof v === "number") return Number.isFinite(v) ? v : null;
    if (typeof v === "string" || typeof v === "boolean") return v;
    if (typeof v === "bigint") return Number(v);
    if (v instanceof Date) return Number.isNaN(v.getTime()) ? null : { $date: v.toISOString() };
    if (Array.isArray(v)) return v.map((e, i) => value(e, `${path}.${i}`, depth + 1));
    if (typeof v === "object") {
      if ((v as { $$typeof?: unknown }).$$typeof) return null;
      if (typeof (v as { toJSON?: unknown }).toJSON === "function" && !plain(v))
        return value((v as { toJSON: () => unknown }).toJSON(), path, depth + 1);
      const out: Record<string, unknown> = {};
      for (const [k, e] of Object.entries(v)) if (e !== undefined) out[k] = value(e, `${path}.${k}`, depth + 1);
      return out;
    }
    return null;
  };
  const node = (instance: Instance): unknown => {
    if (instance.hidden) return null;
    if (instance.type === "#text") return { type: "#text", text: instance.text };
    const props: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(instance.props)) {
      if (v === undefined || k === "key" || k === "ref") continue;
      props[k] = value(v, `${instance.id}:${k}`, 0);
    }
    const children: unknown[] = [];
    for (const child of instance.children) {
      if (child.type === PROP_SLOT) {
        const slot = child as Extract<Instance, { id: number }>;
        const target = slot.children.find((c) => c.type !== "#text" && !c.hidden);
        props[String(slot.props.name)] = target ? node(target) : null;
        continue;
      }
      const written = node(child);
      if (written) children.push(written);
    }
    return { id: instance.id, type: instance.type, props, children };
  };
  const children = container.children.map(node).filter(Boolean);
  return { json: JSON.stringify({ children }), handlers };
}

test("render tree JSON is what JSON.stringify writes for the same tree, odd values included", () => {
  const fn = () => undefined;
  class Point {
    constructor(readonly x: number) {}
    toJSON() {
      return { x: this.x, at: new Date(86400000) };
    }
  }
  let deep: unknown = "bottom";
  for (let i = 0; i < 70; i++) deep = [deep];
  const holes = [1, , 3]; // eslint-disable-line no-sparse-arrays
  const odd = JSON.parse('{"__proto__": {"a": 1}, "2": "two", "b": "bee", "1": "one"}');
  const text = (t: string, hidden = false): Instance => ({ id: 0, type: "#text", text: t, hidden });
  const element = (id: number, type: string, props: Record<string, unknown>, children: Instance[] = [], hidden = false): Instance =>
    ({ id, type, props, children, hidden });
  const container: Container = {
    onCommit: () => undefined,
    children: [
      text("top"),
      element(1, "__screen", { active: true }, [
        text("line \u2028 \"quoted\" \\ \u0001 \ud800"),
        element(2, "List", {
          key: "k", ref: null, skipped: undefined, onSearchTextChange: fn, n: -0, nan: NaN, inf: -Infinity, big: 12n,
          huge: 10n ** 400n, when: new Date(0), bad: new Date(NaN), nested: { list: [fn, { deeper: fn }, undefined, null] },
          point: new Point(3), deep, holes, odd, sym: Symbol("s"), element: { $$typeof: Symbol.for("react.element") },
          "3": "three", actions: "replaced by the slot",
        }, [
          element(3, PROP_SLOT, { name: "actions" }, [text("ignored"), element(4, "ActionPanel", {}, [], true), element(5, "ActionPanel", { title: "P" })]),
          element(6, PROP_SLOT, { name: "empty" }, [text("only text")]),
          element(7, "List.Item", { title: "hidden" }, [], true),
          element(8, "List.Item", { title: "shown", accessories: [{ text: "a", tooltip: undefined }] }),
        ]),
      ]),
      element(9, "__screen", { active: false }, [], true),
    ],
  };
  const fast = serialize(container);
  const reference = referenceSerialize(container);
  assert.equal(fast.json, reference.json);
  assert.deepEqual([...fast.handlers.keys()].sort(), [...reference.handlers.keys()].sort());
  assert.ok(fast.handlers.has("2:nested.list.1.deeper"));
});

test("punycode follows RFC 3492 and maps only the labels that need it", async () => {
  // The package the runtime bundles, not node's own module.
  const { decode, encode, toASCII, toUnicode } = (await import("punycode/")) as typeof import("punycode");
  // Samples of RFC 3492 section 7.1.
  const samples: [string, string][] = [
    ["\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F", "egbpdaj6bu4bxfgehfvwxn"],
    ["\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"],
    ["Pro\u010Dprost\u011Bnemluv\xED\u010Desky", "Proprostnemluvesky-uyb24dma41a"],
    ["3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"],
  ];
  for (const [unicode, ascii] of samples) {
    assert.equal(encode(unicode), ascii);
    assert.equal(decode(ascii), unicode);
  }
  assert.equal(toASCII("mañana.com"), "xn--maana-pta.com");
  assert.equal(toUnicode("xn--maana-pta.com"), "mañana.com");
  assert.equal(toASCII("user@bücher.example"), "user@xn--bcher-kva.example");
  assert.equal(toASCII("example.com"), "example.com");
  assert.throws(() => decode("a-b!"), RangeError);
});

test("stream/promises pipeline carries chunks through transforms and finished settles", async () => {
  const { Readable, Writable, PassThrough, pipeline, finished } = await import("../src/node");
  const seen: unknown[] = [];
  const sink = new Writable();
  sink.on("data", (chunk: unknown) => seen.push(chunk));
  await pipeline(
    Readable.from(["a", "b", "c"]),
    new PassThrough(),
    async function* (source: AsyncIterable<unknown>) {
      for await (const chunk of source) yield String(chunk).toUpperCase();
    },
    sink,
  );
  assert.deepEqual(seen, ["A", "B", "C"]);
  assert.equal(sink.writableFinished, true);
  await finished(sink); // already finished: at once

  const collected: unknown[] = [];
  const result = await pipeline(["x", "y"], async (source: AsyncIterable<unknown>) => {
    for await (const chunk of source) collected.push(chunk);
    return "done";
  });
  assert.deepEqual(collected, ["x", "y"]);
  assert.equal(result, "done");

  const broken = new PassThrough();
  const failing = pipeline(broken, new Writable());
  broken.emit("error", new Error("boom"));
  await assert.rejects(failing, /boom/);
});

test("fs calls that remove one entry refuse folders; only a recursive remove takes a tree", async () => {
  const { fs } = await import("../src/node");
  const removed: string[] = [];
  const kinds: Record<string, [boolean, boolean]> = { "/d": [false, true], "/empty": [false, true], "/f": [true, false] };
  installHost(fakeHost({
    invokeSync: (module: string, fn: string, args: string) => {
      const [target] = JSON.parse(args) as [string];
      if (fn === "stat") {
        const kind = kinds[target];
        if (!kind) return JSON.stringify({ ok: false, error: `ENOENT: no such file or directory, stat '${target}'`, code: "ENOENT" });
        return JSON.stringify({ ok: true, value: { _isFile: kind[0], _isDirectory: kind[1], _isSymbolicLink: false } });
      }
      if (fn === "readdir") return JSON.stringify({ ok: true, value: target === "/d" ? [{ name: "x" }] : [] });
      assert.equal(`${module}.${fn}`, "fs.remove");
      removed.push(target);
      return JSON.stringify({ ok: true, value: null });
    },
  }));
  const refusals: [() => void, string][] = [
    [() => fs.unlinkSync("/d"), "EISDIR"],
    [() => fs.rmSync("/d"), "ERR_FS_EISDIR"],
    [() => fs.rmSync("/d", { force: true }), "ERR_FS_EISDIR"],
    [() => fs.rmdirSync("/d"), "ENOTEMPTY"],
    [() => fs.rmdirSync("/f"), "ENOTDIR"],
    [() => fs.rmdirSync("/missing"), "ENOENT"],
  ];
  for (const [call, code] of refusals) assert.throws(call, (error: { code?: string }) => error.code === code);
  assert.deepEqual(removed, []);
  fs.unlinkSync("/f");
  fs.rmdirSync("/empty");
  fs.rmSync("/d", { recursive: true });
  fs.rmSync("/missing", { force: true });
  assert.deepEqual(removed, ["/f", "/empty", "/d", "/missing"]);
  installHost(undefined);
});

test("dns lookups go to the host's resolver and an empty answer is ENOTFOUND", async () => {
  const { dns } = await import("../src/node");
  const host = fakeHost();
  installHost(host);
  const answer = (index: number, value: unknown) => settle(host.calls[index][0], true, JSON.stringify(value));

  const first = dns.promises.lookup("example.test");
  const all = dns.promises.lookup("example.test", { all: true });
  const missing = dns.promises.resolve4("nowhere.test");
  const viaCallback = new Promise<unknown[]>((resolve) => dns.lookup("example.test", 4, (...results: unknown[]) => resolve(results)));
  assert.deepEqual(host.calls.map((c) => [c[1], c[2], JSON.parse(c[3])]), [
    ["dns", "lookup", ["example.test"]], ["dns", "lookup", ["example.test"]], ["dns", "lookup", ["nowhere.test"]], ["dns", "lookup", ["example.test"]],
  ]);
  answer(0, ["10.0.0.1", "10.0.0.2"]);
  answer(1, ["10.0.0.1", "10.0.0.2"]);
  answer(2, []);
  answer(3, ["10.0.0.3"]);
  assert.deepEqual(await first, { address: "10.0.0.1", family: 4 });
  assert.deepEqual(await all, [{ address: "10.0.0.1", family: 4 }, { address: "10.0.0.2", family: 4 }]);
  await assert.rejects(missing, (error: { code?: string; message: string }) => error.code === "ENOTFOUND" && error.message === "queryA ENOTFOUND nowhere.test");
  assert.deepEqual(await viaCallback, [null, "10.0.0.3", 4]);
  // Literals and families the resolver cannot answer never reach it.
  assert.deepEqual(await dns.promises.lookup("::1"), { address: "::1", family: 6 });
  await assert.rejects(dns.promises.lookup("example.test", { family: 6 }), /getaddrinfo ENOTFOUND example\.test/);
  await assert.rejects(dns.promises.resolve("example.test", "MX"), (error: { code?: string }) => error.code === "ENOTIMP");
  assert.equal(host.calls.length, 4);
  installHost(undefined);
});

test("child_process hands the stdio list to the host", async () => {
  const { child_process } = await import("../src/node");
  let sent: Record<string, unknown> = {};
  installHost(fakeHost({
    invokeSync: (_module: string, _fn: string, args: string) => {
      sent = JSON.parse(args)[0];
      return JSON.stringify({ ok: true, value: { stdout: "", stderr: "", status: 0, signal: null } });
    },
  }));
  child_process.spawnSync("tool", ["a"], { stdio: ["pipe", 7, "inherit"] });
  assert.deepEqual(sent.stdio, ["pipe", 7, "inherit"]);
  child_process.spawnSync("tool", { stdio: "inherit" });
  assert.equal(sent.stdio, undefined);
  installHost(undefined);
});

test("a child its time limit ended is ETIMEDOUT, as in Node", async () => {
  const { child_process } = await import("../src/node");
  installHost(fakeHost({
    invokeSync: () => JSON.stringify({ ok: true, value: { stdout: "", stderr: "", status: 15, signal: "SIGTERM", timedOut: true } }),
  }));
  const result = child_process.spawnSync("sleep", ["5"], { timeout: 100 });
  assert.deepEqual([result.signal, result.status, result.error?.code, result.error?.message], [
    "SIGTERM", null, "ETIMEDOUT", "spawnSync sleep ETIMEDOUT"]);
  assert.throws(() => child_process.execSync("sleep 5", { timeout: 100 }),
    (error: { code?: string; signal?: string }) => error.code === "ETIMEDOUT" && error.signal === "SIGTERM");
  installHost(undefined);
});

test("signals go to the host by their Linux numbers; unknown names and key sizes are refused", async () => {
  const { process, crypto } = await import("../src/node");
  const sent: unknown[][] = [];
  installHost(fakeHost({
    invokeSync: (module: string, fn: string, args: string) => {
      sent.push([module, fn, ...JSON.parse(args)]);
      const [pid] = JSON.parse(args) as [number];
      return JSON.stringify(pid === 999 ? { ok: false, error: "kill ESRCH", code: "ESRCH" } : { ok: true, value: null });
    },
  }));
  assert.equal(process.kill(42), true);
  process.kill(42, "SIGUSR1");
  process.kill(42, 0);
  assert.deepEqual(sent, [["proc", "kill", 42, 15], ["proc", "kill", 42, 10], ["proc", "kill", 42, 0]]);
  assert.throws(() => process.kill(999, "SIGTERM"), (error: { code?: string; message: string }) => error.code === "ESRCH" && error.message === "kill ESRCH");
  assert.throws(() => process.kill(42, "SIGNOPE"), (error: { code?: string }) => error.code === "ERR_UNKNOWN_SIGNAL");
  assert.throws(() => process.kill(process.pid, "SIGTERM"), (error: { code?: string }) => error.code === "EPERM");
  assert.equal(sent.length, 4);
  assert.throws(() => crypto.createCipheriv("aes-256-cbc", new Uint8Array(16), new Uint8Array(16)), (error: { code?: string }) => error.code === "ERR_CRYPTO_INVALID_KEYLEN");
  assert.ok(crypto.createCipheriv("AES-128-CBC", new Uint8Array(16), new Uint8Array(16)));
  installHost(undefined);
});

test("descriptor reads and writes cover the buffer range of either argument form", async () => {
  const { fs } = await import("../src/node");
  const sent: unknown[][] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, fn: string, args: string) => {
      const parsed = JSON.parse(args) as unknown[];
      sent.push([fn, ...parsed]);
      if (fn === "read") return JSON.stringify({ ok: true, value: base64Encode(new Uint8Array([7, 8])) });
      return JSON.stringify({ ok: true, value: base64Decode(parsed[1] as string).length });
    },
  }));
  const data = new Uint8Array([1, 2, 3, 4, 5]);
  assert.equal(fs.writeSync(3, data, 1, 2), 2);
  assert.equal(fs.writeSync(3, data, { offset: 3, position: 10 }), 2);
  assert.equal(fs.writeSync(3, data), 5);
  assert.equal(fs.writeSync(3, "é", 4, "latin1"), 1);
  assert.deepEqual(sent.map((c) => [base64Decode(c[2] as string).join(","), c[3]]), [["2,3", null], ["4,5", 10], ["1,2,3,4,5", null], ["233", 4]]);
  assert.throws(() => fs.writeSync(3, data, 4, 2), (error: { code?: string }) => error.code === "ERR_OUT_OF_RANGE");

  const target = new Uint8Array(6);
  assert.equal(fs.readSync(3, target, { offset: 2, length: 3, position: 0 }), 2);
  assert.deepEqual([...target], [0, 0, 7, 8, 0, 0]);
  fs.readSync(3, target, 4);
  assert.deepEqual(sent.slice(-2).map((c) => c.slice(1)), [[3, 3, 0], [3, 2, null]]);
  installHost(undefined);
});

test("a program that cannot be started is reported as Node reports it; wrong arguments still throw", async () => {
  const { child_process } = await import("../src/node");
  let refusal = { error: "ENOENT: no such file or directory, spawn 'nowhere'", code: "ENOENT" };
  installHost(fakeHost({ invokeSync: () => JSON.stringify({ ok: false, ...refusal }) }));

  const result = child_process.spawnSync("nowhere", ["-v"]);
  assert.equal(result.status, null);
  assert.equal(result.stdout, null);
  assert.deepEqual([result.error?.message, result.error?.code, result.error?.syscall, result.error?.path, result.error?.spawnargs],
    ["spawnSync nowhere ENOENT", "ENOENT", "spawnSync nowhere", "nowhere", ["-v"]]);

  const child = child_process.spawn("nowhere");
  assert.equal(child.pid, undefined);
  const emitted = await new Promise<{ code?: string; message: string }>((resolve) => child.on("error", resolve));
  assert.deepEqual([emitted.code, emitted.message], ["ENOENT", "spawn nowhere ENOENT"]);
  const viaCallback = await new Promise<{ code?: string } | null>((resolve) => child_process.execFile("nowhere", (error: unknown) => resolve(error as { code?: string })));
  assert.equal(viaCallback?.code, "ENOENT");

  refusal = { error: "The argument 'command' must be a string without null bytes.", code: "ERR_INVALID_ARG_VALUE" };
  for (const call of [() => child_process.spawnSync("a\0b"), () => child_process.spawn("a\0b")])
    assert.throws(call, (error: { code?: string }) => error.code === "ERR_INVALID_ARG_VALUE");
  installHost(undefined);
});

test("fs callback forms reach the same host calls as the synchronous ones", async () => {
  const { fs } = await import("../src/node");
  const sent: string[] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, fn: string) => {
      sent.push(fn);
      if (fn === "stat") return JSON.stringify({ ok: true, value: { _isFile: false, _isDirectory: true, _isSymbolicLink: false } });
      return JSON.stringify({ ok: true, value: fn === "readdir" ? [] : fn === "open" ? 9 : fn === "mkdtemp" ? "/t/x-ABC123" : null });
    },
  }));
  const call = (name: keyof typeof fs, ...args: unknown[]) =>
    new Promise<unknown[]>((resolve) => (fs[name] as (...a: unknown[]) => void)(...args, (...results: unknown[]) => resolve(results)));
  assert.deepEqual(await call("rmdir", "/d"), [null, undefined]);
  assert.deepEqual(await call("mkdtemp", "/t/x-"), [null, "/t/x-ABC123"]);
  assert.deepEqual(await call("open", "/f", "r"), [null, 9]);
  await call("close", 9);
  await call("chmod", "/f", 0o644);
  await call("utimes", "/f", 1, 2);
  await call("cp", "/a", "/b");
  assert.deepEqual(sent, ["stat", "readdir", "remove", "mkdtemp", "open", "close", "chmod", "utimes", "copyFile"]);
  installHost(undefined);
});

test("a spawned child unrefs like Node's, and setEncoding gives whole characters as text", async () => {
  const { child_process } = await import("../src/node");
  const host = fakeHost({ invokeSync: () => JSON.stringify({ ok: true, value: 5 }) });
  installHost(host);
  const detached = child_process.spawn("opener", ["x"], { detached: true, stdio: "ignore" });
  assert.equal(detached.unref(), detached);
  assert.equal(detached.ref(), detached);

  const child = child_process.spawn("tool");
  child.stdout.setEncoding("utf8");
  const received: unknown[] = [];
  child.stdout.on("data", (chunk: unknown) => received.push(chunk));
  const closed = new Promise((resolve) => child.on("close", resolve));
  // "€" is split across the two chunks the host reads.
  const euro = utf8Encode("a€b");
  const chunks = [euro.subarray(0, 2), euro.subarray(2)];
  for (let served = 0; ; ) {
    await tick();
    const call = host.calls.find((c) => c[1] === "proc" && (c[2] === "read" || c[2] === "wait") && !c[4]);
    if (!call) continue;
    call[4] = "settled";
    const [, stream] = JSON.parse(call[3]) as [number, number];
    if (call[2] === "wait") {
      settle(call[0], true, JSON.stringify({ stdout: "", stderr: "", status: 0, signal: null }));
      break;
    }
    const chunk = stream === 1 ? chunks[served++] : undefined;
    settle(call[0], true, chunk ? JSON.stringify(base64Encode(chunk)) : "");
  }
  assert.equal(await closed, 0);
  assert.ok(received.every((chunk) => typeof chunk === "string"));
  assert.equal(received.join(""), "a€b");
  installHost(undefined);
});

test("Buffer.write takes Node's argument forms", () => {
  const cases: [unknown[], number, number[]][] = [
    [["ab"], 2, [0x61, 0x62, 0, 0]],
    [["ab", 1], 2, [0, 0x61, 0x62, 0]],
    [["abc", 1, 1], 1, [0, 0x61, 0, 0]],
    [["ff01", "hex"], 2, [0xff, 0x01, 0, 0]],
    [["ff01", 2, "hex"], 2, [0, 0, 0xff, 0x01]],
    [["ff0102", 1, 2, "hex"], 2, [0, 0xff, 0x01, 0]],
    [["abcdef", 2], 2, [0, 0, 0x61, 0x62]],
    [["a€", 1], 1, [0, 0x61, 0, 0]],
  ];
  for (const [args, written, bytes] of cases) {
    const buffer = Buffer.alloc(4);
    assert.equal((buffer.write as (...a: unknown[]) => number)(...args), written, JSON.stringify(args));
    assert.deepEqual([...buffer], bytes, JSON.stringify(args));
  }
});

test("URLs and fetch carry spaces and other characters percent-encoded, as Node sends them", async () => {
  const cases: [string, string][] = [
    ["http://h/a b/é?q=a b&r=é\"<>#f g`", "http://h/a%20b/%C3%A9?q=a%20b&r=%C3%A9%22%3C%3E#f%20g%60"],
    ["https://h/p?q=it's", "https://h/p?q=it%27s"],
    ["https://h/already%20done?q=%E2%82%AC", "https://h/already%20done?q=%E2%82%AC"],
    ["https://h/{x}?a=1", "https://h/%7Bx%7D?a=1"],
  ];
  for (const [input, href] of cases) assert.equal(new URL(input).href, href);
  assert.equal(new URL("http://h/?q=a b").searchParams.get("q"), "a b");

  const host = fakeHost();
  installHost(host);
  void fetch("https://api.example.test/search?q=hello world").catch(() => undefined);
  void fetch("not a url at all").catch(() => undefined);
  const sent = host.calls.filter((c) => c[1] === "fetch").map((c) => (JSON.parse(c[3])[0] as { url: string }).url);
  assert.deepEqual(sent, ["https://api.example.test/search?q=hello%20world", "not a url at all"]);
  installHost(undefined);
});

test("writeFileSync honours an exclusive flag and a creation mode through a descriptor", async () => {
  const { fs } = await import("../src/node");
  const sent: unknown[][] = [];
  let exists = false;
  installHost(fakeHost({
    invokeSync: (_module: string, fn: string, args: string) => {
      const parsed = JSON.parse(args) as unknown[];
      sent.push([fn, ...parsed]);
      if (fn === "open" && exists && ((parsed[1] as number) & 0x800))
        return JSON.stringify({ ok: false, error: `EEXIST: file already exists, open '${parsed[0]}'`, code: "EEXIST" });
      if (fn === "open") return JSON.stringify({ ok: true, value: 9 });
      if (fn === "write") return JSON.stringify({ ok: true, value: base64Decode(parsed[1] as string).length });
      return JSON.stringify({ ok: true, value: null });
    },
  }));
  fs.writeFileSync("/t/token", "secret", { mode: 0o600 });
  fs.writeFileSync("/t/new", "x", { flag: "wx" });
  assert.deepEqual(sent, [
    ["open", "/t/token", 0x1 | 0x200 | 0x400, 0o600], ["write", 9, base64Encode(utf8Encode("secret")), null], ["close", 9],
    ["open", "/t/new", 0x1 | 0x200 | 0x400 | 0x800, 0o666], ["write", 9, base64Encode(utf8Encode("x")), null], ["close", 9],
  ]);
  exists = true;
  sent.length = 0;
  fs.writeFileSync("/t/new", "y", "utf8");
  assert.throws(() => fs.writeFileSync("/t/new", "y", { flag: "wx" }), (error: { code?: string }) => error.code === "EEXIST");
  assert.deepEqual(sent.map((c) => c[0]), ["writeFile", "open"]);
  // Plain writes keep the one host call.
  sent.length = 0;
  fs.writeFileSync("/t/plain", "z");
  fs.appendFileSync("/t/plain", "z");
  assert.deepEqual(sent.map((c) => c[0]), ["writeFile", "writeFile"]);
  installHost(undefined);
});

test("TextDecoder streams split characters, drops the byte-order mark and fails when fatal", async () => {
  const { TextDecoder } = await import("../src/buffer");
  const euro = utf8Encode("a€");
  const streaming = new TextDecoder();
  assert.equal(streaming.decode(euro.subarray(0, 2), { stream: true }) + streaming.decode(euro.subarray(2)), "a€");
  // A character still unfinished at the end of the stream is replaced, not lost silently.
  assert.equal(streaming.decode(euro.subarray(0, 2), { stream: true }) + streaming.decode(), "a\uFFFD");
  const bom = Uint8Array.from([0xef, 0xbb, 0xbf, 0x7b, 0x7d]);
  assert.equal(new TextDecoder().decode(bom), "{}");
  assert.equal(new TextDecoder("utf-8", { ignoreBOM: true }).decode(bom), "\uFEFF{}");
  const second = new TextDecoder();
  assert.equal(second.decode(bom.subarray(0, 4), { stream: true }) + second.decode(bom.subarray(0, 3)), "{\uFEFF");
  assert.throws(() => new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from([0xff])), TypeError);
  assert.equal(new TextDecoder("utf-8", { fatal: true }).decode(utf8Encode("\uFFFD ok")), "\uFFFD ok");
});

test("Buffer fill and searches take text and bytes as Node's do", () => {
  assert.equal(Buffer.alloc(5).fill("ab").toString(), "ababa");
  assert.equal(Buffer.alloc(4).fill("ff", "hex").toString("hex"), "ffffffff");
  assert.equal(Buffer.alloc(4).fill("x", 1, 3).toString("hex"), "00787800");
  assert.equal(Buffer.alloc(3).fill(0x101).toString("hex"), "010101");
  assert.equal(Buffer.alloc(4).fill(Buffer.from([1, 2])).toString("hex"), "01020102");
  const text = Buffer.from("abcabc");
  const searches: [() => number, number][] = [
    [() => text.lastIndexOf("b"), 4],
    [() => text.lastIndexOf("bc", 3), 1],
    [() => text.lastIndexOf(Buffer.from("ca")), 2],
    [() => text.lastIndexOf(0x61), 3],
    [() => text.lastIndexOf("z"), -1],
    [() => text.indexOf("c", -2), 5],
    [() => text.indexOf("6263", 0, "hex"), 1],
  ];
  for (const [search, expected] of searches) assert.equal(search(), expected, search.toString());
});

test("util.isDeepStrictEqual compares structure, not JSON text", async () => {
  const { util } = await import("../src/node");
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  const cyclicToo: Record<string, unknown> = { a: 1 };
  cyclicToo.self = cyclicToo;
  const cases: [unknown, unknown, boolean][] = [
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, true],
    [[1, [2, { c: 3 }]], [1, [2, { c: 3 }]], true],
    [{ a: undefined }, {}, false],
    [NaN, NaN, true],
    [[NaN], [null], false],
    [1, "1", false],
    [new Date(5), new Date(5), true],
    [new Date(5), new Date(6), false],
    [new Map([["k", 1]]), new Map([["k", 2]]), false],
    [new Set([1, 2]), new Set([2, 1]), true],
    [Uint8Array.of(1, 2), Uint8Array.of(1, 3), false],
    [{ a: 1 }, [1], false],
    [cyclic, cyclicToo, true],
  ];
  for (const [a, b, equal] of cases) assert.equal(util.isDeepStrictEqual(a, b), equal, `${String(a)} ${String(b)}`);
});

test("AES-GCM ciphers reach the host's sealing and opening, with the tag and additional data", async () => {
  const { crypto } = await import("../src/node");
  const sent: unknown[][] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, fn: string, args: string) => {
      const parsed = JSON.parse(args) as string[];
      sent.push([fn, ...parsed]);
      if (fn === "gcmSeal") return JSON.stringify({ ok: true, value: { ciphertext: parsed[2], tag: base64Encode(new Uint8Array(16).fill(7)) } });
      const tagIsSevens = base64Decode(parsed[4]).every((b) => b === 7);
      return JSON.stringify({ ok: true, value: tagIsSevens ? parsed[2] : null });
    },
  }));
  const key = new Uint8Array(32).fill(1), iv = new Uint8Array(12).fill(2);
  const cipher = crypto.createCipheriv("aes-256-gcm", key, iv);
  cipher.setAAD(Buffer.from("header"));
  const sealed = Buffer.concat([cipher.update("sec"), cipher.update("ret"), cipher.final()]);
  const tag = cipher.getAuthTag();
  assert.deepEqual(sent[0], ["gcmSeal", base64Encode(key), base64Encode(iv), base64Encode(utf8Encode("secret")), base64Encode(utf8Encode("header"))]);
  assert.equal(tag.length, 16);

  const decipher = crypto.createDecipheriv("aes-256-gcm", key, iv);
  decipher.setAAD(Buffer.from("header"));
  decipher.setAuthTag(tag);
  assert.equal(decipher.update(sealed, undefined, "utf8") + decipher.final("utf8"), "secret");
  assert.equal(base64Decode(sent[1][5] as string).length, 16);

  const forged = crypto.createDecipheriv("aes-256-gcm", key, iv);
  forged.setAuthTag(new Uint8Array(16));
  forged.update(sealed);
  assert.throws(() => forged.final(), /unable to authenticate data/);
  assert.throws(() => crypto.createCipheriv("aes-128-gcm", key, iv), (error: { code?: string }) => error.code === "ERR_CRYPTO_INVALID_KEYLEN");
  installHost(undefined);
});

test("zlib.unzip takes gzip and zlib data alike, as Node's does", async () => {
  const { zlib } = await import("../src/node");
  const sent: string[] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, fn: string) => (sent.push(fn), JSON.stringify({ ok: true, value: base64Encode(utf8Encode("abc")) })),
  }));
  assert.equal(zlib.unzipSync(Uint8Array.of(0x1f, 0x8b, 8, 0)).toString(), "abc");
  assert.equal(zlib.unzipSync(Uint8Array.of(0x78, 0x9c, 1, 2)).toString(), "abc");
  const viaCallback = await new Promise((resolve) => zlib.unzip(Uint8Array.of(0x78, 0x01), (_e: unknown, r?: Uint8Array) => resolve(String(r))));
  assert.equal(viaCallback, "abc");
  assert.deepEqual(sent, ["gunzip", "inflate", "inflate"]);
  installHost(undefined);
});

test("a timer's refresh starts its countdown again, and revives one that has fired", async () => {
  const { fireTimer, startTimer, clearTimer } = await import("../src/host");
  const started: unknown[][] = [];
  const cleared: string[] = [];
  installHost(fakeHost({ startTimer: (...args: unknown[]) => void started.push(args), clearTimer: (id: string) => void cleared.push(id) }));
  let fired = 0;
  const timer = startTimer(() => fired++, 50, false, []);
  assert.equal(timer.refresh(), timer);
  assert.deepEqual(started, [[timer.id, 50, false], [timer.id, 50, false]]);
  fireTimer(timer.id);
  fireTimer(timer.id);
  assert.equal(fired, 1);
  timer.refresh();
  fireTimer(timer.id);
  assert.equal(fired, 2);
  timer.refresh();
  clearTimer(timer);
  fireTimer(timer.id);
  assert.equal(fired, 2);
  assert.deepEqual([started.length, cleared], [4, [timer.id]]);
  installHost(undefined);
});

test("StringDecoder holds back a character split across writes", async () => {
  const { StringDecoder } = await import("../src/buffer");
  const euro = Buffer.from("a€b");
  const decoder = new StringDecoder("utf8");
  assert.deepEqual([decoder.write(euro.subarray(0, 2)), decoder.write(euro.subarray(2, 4)), decoder.end(euro.subarray(4))], ["a", "€", "b"]);
  const cut = new StringDecoder();
  assert.equal(cut.write(euro.subarray(0, 3)) + cut.end(), "a\uFFFD");
  const base64 = new StringDecoder("base64");
  assert.equal(base64.write(Buffer.from("ab")) + base64.write(Buffer.from("cd")) + base64.end(), Buffer.from("abcd").toString("base64"));
  assert.equal(new StringDecoder("hex").write(Buffer.from([1, 255])), "01ff");
});

test("accessSync checks the permission asked for against the file's mode and owner", async () => {
  const { fs } = await import("../src/node");
  const { setBootFacts } = await import("../src/state");
  const files: Record<string, { mode: number; uid: number; gid: number; _isDirectory?: boolean }> = {
    "/mine-ro": { mode: 0o100444, uid: 1000, gid: 1000 },
    "/mine-rw": { mode: 0o100644, uid: 1000, gid: 1000 },
    "/tool": { mode: 0o100755, uid: 0, gid: 0 },
    "/group-rw": { mode: 0o100660, uid: 0, gid: 27 },
    "/others": { mode: 0o100600, uid: 0, gid: 0 },
  };
  installHost(fakeHost({
    invokeSync: (_module: string, _fn: string, args: string) => {
      const [target] = JSON.parse(args) as [string];
      const file = files[target];
      return JSON.stringify(file ? { ok: true, value: { ...file, _isFile: !file._isDirectory, _isDirectory: !!file._isDirectory, _isSymbolicLink: false } }
        : { ok: false, error: `ENOENT: no such file or directory, stat '${target}'`, code: "ENOENT" });
    },
  }));
  const { R_OK, W_OK, X_OK, F_OK } = fs.constants;
  const check = (target: string, mode?: number) => {
    try {
      fs.accessSync(target, mode);
      return "ok";
    } catch (error) {
      return (error as { code?: string }).code;
    }
  };
  setBootFacts(JSON.stringify({ node: { uid: 1000, gid: 1000, groups: [1000, 27] } }));
  const asUser: [string, number | undefined, string | undefined][] = [
    ["/mine-ro", R_OK, "ok"], ["/mine-ro", W_OK, "EACCES"], ["/mine-rw", R_OK | W_OK, "ok"], ["/mine-rw", X_OK, "EACCES"],
    ["/tool", X_OK, "ok"], ["/tool", W_OK, "EACCES"], ["/group-rw", W_OK, "ok"], ["/others", R_OK, "EACCES"],
    ["/others", F_OK, "ok"], ["/others", undefined, "ok"], ["/missing", F_OK, "ENOENT"],
  ];
  for (const [target, mode, expected] of asUser) assert.equal(check(target, mode), expected, `${target} ${mode}`);
  setBootFacts(JSON.stringify({ node: { uid: 0, gid: 0, groups: [0] } }));
  assert.deepEqual([check("/mine-ro", W_OK), check("/mine-rw", X_OK), check("/tool", X_OK)], ["ok", "EACCES", "ok"]);
  await assert.rejects(fs.promises.access("/mine-rw", X_OK), (error: { code?: string; message: string }) =>
    error.code === "EACCES" && error.message === "EACCES: permission denied, access '/mine-rw'");
  setBootFacts(JSON.stringify({ node: { uid: 0, gid: 0, groups: [] } }));
  installHost(undefined);
});

// Answers the child's reads from `chunks` (stdout) and then its wait, as the host would.
async function serveChild(host: ReturnType<typeof fakeHost>, chunks: Uint8Array[]) {
  for (let served = 0; ; ) {
    await tick();
    const call = host.calls.find((c) => c[1] === "proc" && (c[2] === "read" || c[2] === "wait") && !c[4]);
    if (!call) continue;
    call[4] = "settled";
    if (call[2] === "wait") return settle(call[0], true, JSON.stringify({ stdout: "", stderr: "", status: 0, signal: null }));
    const [, stream] = JSON.parse(call[3]) as [number, number];
    const chunk = stream === 1 ? chunks[served++] : undefined;
    settle(call[0], true, chunk ? JSON.stringify(base64Encode(chunk)) : "");
  }
}

test("the exec and sync forms keep maxBuffer of a stream and end a child that writes more, as in Node", async () => {
  const { child_process } = await import("../src/node");
  const sent: Record<string, unknown>[] = [];
  const called: string[] = [];
  const overflowed = { stdout: base64Encode(utf8Encode("abcd")), stderr: "", status: 15, signal: "SIGTERM", maxBufferExceeded: true };
  const host = fakeHost({
    invokeSync: (_module: string, fn: string, args: string) => {
      called.push(fn);
      if (fn === "run") sent.push(JSON.parse(args)[0]);
      return JSON.stringify({ ok: true, value: fn === "run" ? overflowed : fn === "start" ? 5 : null });
    },
  });
  installHost(host);
  const result = child_process.spawnSync("yes", { maxBuffer: 4, encoding: "utf8" });
  assert.deepEqual([result.error?.code, result.stdout, result.signal], ["ENOBUFS", "abcd", "SIGTERM"]);
  assert.throws(() => child_process.execSync("yes"),
    (error: { code?: string; message?: string; stdout?: unknown }) =>
      error.code === "ENOBUFS" && error.message === "spawnSync /bin/sh ENOBUFS" && String(error.stdout) === "abcd");
  assert.throws(() => child_process.execFileSync("yes", [], { maxBuffer: Infinity }), (error: { code?: string }) => error.code === "ENOBUFS");
  // The host is told the bound: Node's mebibyte unless given, none for Infinity.
  assert.deepEqual(sent.map((options) => options.maxBuffer), [4, 1024 * 1024, undefined]);

  const answered = new Promise<[{ code?: string } | null, unknown]>((resolve) =>
    child_process.exec("yes", { maxBuffer: 4 }, (error: unknown, stdout: unknown) => resolve([error as { code?: string }, stdout])));
  await serveChild(host, [utf8Encode("abc"), utf8Encode("def"), utf8Encode("ghi")]);
  const [error, stdout] = await answered;
  assert.deepEqual([error?.code, stdout], ["ERR_CHILD_PROCESS_STDIO_MAXBUFFER", "abcd"]);
  assert.ok(called.includes("kill"), "the child is ended");
  installHost(undefined);
});

test("a spawned child announces spawn, and its output and other readables iterate with for await", async () => {
  const { child_process, Readable } = await import("../src/node");
  const host = fakeHost({ invokeSync: () => JSON.stringify({ ok: true, value: 5 }) });
  installHost(host);
  const child = child_process.spawn("tool");
  const spawned = new Promise((resolve) => child.on("spawn", () => resolve("spawned")));
  const serving = serveChild(host, [utf8Encode("one "), utf8Encode("two")]);
  const read: string[] = [];
  for await (const chunk of child.stdout) read.push(String(chunk));
  await serving;
  assert.equal(await spawned, "spawned");
  assert.equal(read.join(""), "one two");

  const items: unknown[] = [];
  for await (const item of Readable.from(["a", "b"])) items.push(item);
  assert.deepEqual(items, ["a", "b"]);
  installHost(undefined);
});

test("readline keeps a character that two chunks split", async () => {
  const { child_process } = await import("../src/node");
  const { readline } = await import("../src/modules");
  const host = fakeHost({ invokeSync: () => JSON.stringify({ ok: true, value: 5 }) });
  installHost(host);
  const child = child_process.spawn("tool");
  const lines: string[] = [];
  const closed = new Promise((resolve) => readline.createInterface({ input: child.stdout }).on("line", (l: string) => lines.push(l)).on("close", resolve));
  const bytes = utf8Encode("prix 5€\nfin");
  await serveChild(host, [bytes.subarray(0, 7), bytes.subarray(7)]);
  await closed;
  assert.deepEqual(lines, ["prix 5€", "fin"]);
  installHost(undefined);
});

test("fs takes a file URL for the path it names, escapes decoded", async () => {
  const { fs } = await import("../src/node");
  const { urlModule } = await import("../src/web");
  const sent: unknown[] = [];
  installHost(fakeHost({ invokeSync: (_m: string, _f: string, args: string) => (sent.push(JSON.parse(args)[0]), JSON.stringify({ ok: true, value: true })) }));
  fs.existsSync(new URL("file:///tmp/a%20b/%C3%A9.txt"));
  fs.existsSync(urlModule.pathToFileURL("/tmp/notes 2024/x.md"));
  assert.deepEqual(sent, ["/tmp/a b/é.txt", "/tmp/notes 2024/x.md"]);
  installHost(undefined);
});

test("a shell launch runs the arguments too, in the shell it names", async () => {
  const { child_process } = await import("../src/node");
  const sent: Record<string, unknown>[] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, _fn: string, args: string) => {
      sent.push(JSON.parse(args)[0]);
      return JSON.stringify({ ok: true, value: { stdout: "", stderr: "", status: 0, signal: null } });
    },
  }));
  child_process.spawnSync("git", ["status", "--short"], { shell: true });
  child_process.execSync("[[ -n x ]] && echo y", { shell: "/bin/bash" });
  child_process.execSync("echo plain");
  assert.deepEqual(sent.map(({ command, shell, args }) => [command, shell, args]), [
    ["git status --short", true, []],
    ["/bin/bash", false, ["-c", "[[ -n x ]] && echo y"]],
    ["echo plain", true, []],
  ]);
  installHost(undefined);
});

test("structuredClone keeps dates, maps, sets, bytes and cycles, and refuses functions", async () => {
  const { structuredCloneValue } = await import("../src/web");
  const source: Record<string, unknown> = {
    when: new Date(86400000), tags: new Set(["a"]), byKey: new Map([["k", { n: 1 }]]), bytes: Uint8Array.of(1, 2),
    list: [1, undefined, "x"], missing: undefined, pattern: /a+/gi, nothing: null,
  };
  source.self = source;
  const copy = structuredCloneValue(source) as typeof source;
  assert.notEqual(copy, source);
  assert.ok(copy.when instanceof Date && (copy.when as Date).getTime() === 86400000);
  assert.ok(copy.tags instanceof Set && (copy.tags as Set<string>).has("a"));
  assert.deepEqual((copy.byKey as Map<string, unknown>).get("k"), { n: 1 });
  assert.notEqual((copy.byKey as Map<string, unknown>).get("k"), (source.byKey as Map<string, unknown>).get("k"));
  assert.ok(copy.bytes instanceof Uint8Array && (copy.bytes as Uint8Array)[1] === 2 && copy.bytes !== source.bytes);
  assert.deepEqual(copy.list, [1, undefined, "x"]);
  assert.ok("missing" in copy);
  assert.equal(String(copy.pattern), "/a+/gi");
  assert.equal(copy.self, copy);
  assert.throws(() => structuredCloneValue({ f: () => 1 }), (error: { name?: string }) => error.name === "DataCloneError");
});

test("aborting a spawn's signal kills the child and fails exec once with AbortError", async () => {
  const { child_process } = await import("../src/node");
  const killed: unknown[][] = [];
  const host = fakeHost({
    invokeSync: (_module: string, fn: string, args: string) => {
      if (fn === "kill") killed.push(JSON.parse(args));
      return JSON.stringify({ ok: true, value: fn === "start" ? 5 : null });
    },
  });
  installHost(host);
  const controller = new AbortController();
  const answers: unknown[] = [];
  child_process.exec("sleep 10", { signal: controller.signal } as never, (error: unknown) => answers.push((error as { name?: string })?.name));
  controller.abort();
  await tick();
  assert.deepEqual(killed, [[5, 15]]);
  const early = new AbortController();
  early.abort();
  const child = child_process.spawn("sleep", ["10"], { signal: early.signal } as never);
  const failure = await new Promise<{ name?: string }>((resolve) => child.on("error", resolve));
  assert.equal(failure.name, "AbortError");
  // The child's end still comes, and does not answer the callback a second time.
  const wait = host.calls.find((c) => c[1] === "proc" && c[2] === "read");
  for (const call of host.calls.filter((c) => c[1] === "proc")) settle(call[0], true, "");
  await tick();
  for (const call of host.calls.filter((c) => c[2] === "wait")) settle(call[0], true, JSON.stringify({ stdout: "", stderr: "", status: 143, signal: "SIGTERM" }));
  await tick();
  assert.ok(wait);
  assert.deepEqual(answers, ["AbortError"]);
  installHost(undefined);
});

test("children inherit process.env as the script changed it", async () => {
  const { child_process, process } = await import("../src/node");
  const { setBootFacts } = await import("../src/state");
  setBootFacts(JSON.stringify({ node: { env: { PATH: "/usr/bin", HOME: "/home/u" } } }));
  const sent: Record<string, unknown>[] = [];
  installHost(fakeHost({
    invokeSync: (_module: string, _fn: string, args: string) => {
      sent.push(JSON.parse(args)[0]);
      return JSON.stringify({ ok: true, value: { stdout: "", stderr: "", status: 0, signal: null } });
    },
  }));
  process.env.PATH = `${process.env.PATH}:/opt/tools/bin`;
  (process.env as Record<string, unknown>).COUNT = 3;
  child_process.execSync("tool");
  child_process.execSync("tool", { env: { ONLY: "this", GONE: undefined } as never });
  assert.deepEqual(sent.map((s) => s.env), [
    { PATH: "/usr/bin:/opt/tools/bin", HOME: "/home/u", COUNT: "3" },
    { ONLY: "this" },
  ]);
  setBootFacts(JSON.stringify({ node: { env: {} } }));
  installHost(undefined);
});

test("randomBytes and randomInt answer their callback forms, so promisify(randomBytes) resolves", async () => {
  const { crypto, util } = await import("../src/node");
  installHost(fakeHost({ invokeSync: (_m: string, _f: string, args: string) => JSON.stringify({ ok: true, value: base64Encode(new Uint8Array(JSON.parse(args)[0] as number).fill(9)) }) }));
  const viaCallback = await new Promise<Uint8Array>((resolve, reject) => crypto.randomBytes(4, (error: unknown, bytes?: Uint8Array) => (error ? reject(error) : resolve(bytes!))));
  assert.deepEqual([...viaCallback], [9, 9, 9, 9]);
  const promised = (await util.promisify(crypto.randomBytes)(2)) as Uint8Array;
  assert.equal(promised.length, 2);
  const drawn = await new Promise<number>((resolve) => crypto.randomInt(5, 10, (_e: unknown, n?: number) => resolve(n!)));
  assert.ok(drawn >= 5 && drawn < 10);
  installHost(undefined);
});

test("util.promisify(setTimeout) and setImmediate resolve, with the value given", async () => {
  const { timerFunctions } = await import("../src/host");
  const { util } = await import("../src/node");
  const started: string[] = [];
  installHost(fakeHost({ startTimer: (id: string) => void started.push(id) }));
  const sleep = util.promisify(timerFunctions.setTimeout) as (ms: number, value?: unknown) => Promise<unknown>;
  const slept = sleep(1000, "rested");
  const immediate = (util.promisify(timerFunctions.setImmediate) as (value?: unknown) => Promise<unknown>)("now");
  assert.equal(started.length, 2);
  for (const id of started) fireTimer(id);
  assert.deepEqual([await slept, await immediate], ["rested", "now"]);
  installHost(undefined);
});

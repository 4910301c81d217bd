import { test } from "node:test";
import assert from "node:assert/strict";
import { createElement as h } from "react";
import { Buffer, base64Decode, base64Encode, utf8Decode, utf8Encode } from "../src/buffer";
import { installHost, invoke, settle, type NativeHost } from "../src/host";
import { path, openFlags } from "../src/node";
import { batched, createRoot, serialize } from "../src/reconciler";
import { Action, ActionPanel, List, Form } from "../src/api";
import { URL, URLSearchParams } from "../src/web";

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
  assert.equal(url.href, "https://example.com/b?q=1 2#frag");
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

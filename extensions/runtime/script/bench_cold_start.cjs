// The peer of the runtime benchmark: node loads the same runtime bundle, starts the same list
// command and exits at its first render. Usage: node bench_cold_start.cjs <bundle> <command.js> <count>
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const nodeProcess = process;
const [bundle, command, count] = process.argv.slice(2);
const timers = new Map();
// The bundle installs timers of its own over the global ones; the host keeps node's.
const { setTimeout: nodeSetTimeout, setInterval: nodeSetInterval, clearTimeout: nodeClearTimeout, clearInterval: nodeClearInterval, setImmediate: nodeSetImmediate } = globalThis;
globalThis.__kestrovaHost = {
  log() {},
  render(session, json) {
    const tree = JSON.parse(json);
    const list = tree.children[0] && tree.children[0].children[0];
    if (list && list.children.length === Number(count)) nodeProcess.exit(0);
  },
  failed(session, message) {
    console.error(message);
    nodeProcess.exit(1);
  },
  navigationDepthChanged() {},
  finished() {},
  fieldCommand() {},
  invoke(id) {
    nodeSetImmediate(() => globalThis.__kestrova.settle(id, true, ""));
  },
  invokeSync() {
    return JSON.stringify({ ok: false, error: "not available", code: "ENOSYS" });
  },
  startTimer(id, delay, repeats) {
    const fire = () => globalThis.__kestrova.fireTimer(id);
    timers.set(id, repeats ? nodeSetInterval(fire, Math.max(delay, 1)) : nodeSetTimeout(fire, delay));
  },
  clearTimer(id) {
    nodeClearTimeout(timers.get(id));
    nodeClearInterval(timers.get(id));
    timers.delete(id);
  },
};
globalThis.__kestrovaCompile = (source, file) =>
  vm.runInThisContext(`(function (exports, require, module, __filename, __dirname) {\n${source}\n})`, { filename: file });
vm.runInThisContext(fs.readFileSync(bundle, "utf8"), { filename: bundle });
globalThis.__kestrova.boot("{}");
const launch = { environment: {}, preferences: {}, caches: {}, formValues: {}, launchProps: { arguments: { count } } };
globalThis.__kestrova.start("s", fs.readFileSync(command, "utf8"), command, path.dirname(command), "view", JSON.stringify(launch));

// The peer of the no-view copy benchmark: node loads the runtime bundle cold, runs the same
// no-view command, and its clipboard call hands the text to `xclip`, which keeps owning the
// clipboard after node exits. Usage: node bench_no_view_copy.cjs <bundle> <command.js> <text>
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const nodeProcess = process;
const [bundle, command, text] = process.argv.slice(2);
const timers = new Map();
const { setTimeout: nodeSetTimeout, setInterval: nodeSetInterval, clearTimeout: nodeClearTimeout, clearInterval: nodeClearInterval, setImmediate: nodeSetImmediate } = globalThis;
globalThis.__kestrovaHost = {
  log() {},
  render() {},
  failed(session, message) {
    console.error(message);
    nodeProcess.exit(1);
  },
  navigationDepthChanged() {},
  finished() {
    nodeProcess.exit(0);
  },
  fieldCommand() {},
  invoke(id, ns, method, args) {
    if (ns === "clipboard" && method === "copy") {
      const [content] = JSON.parse(args);
      childProcess.spawnSync("xclip", ["-selection", "clipboard"], { input: content.text, stdio: ["pipe", "ignore", "ignore"] });
    }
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
const launch = { environment: {}, preferences: { text, concealed: false }, caches: {}, formValues: {}, launchProps: { arguments: {} } };
globalThis.__kestrova.start("s", fs.readFileSync(command, "utf8"), command, path.dirname(command), "no-view", JSON.stringify(launch));

// The host side that the node peers of the benchmarks give the runtime bundle: node's own
// timers, host calls answered at once (or by `invoke` when given), then the bundle booted.
const fs = require("node:fs");
const vm = require("node:vm");

// The bundle puts a process object of its own in the global scope; the peers exit through node's.
const nodeProcess = process;

// Loads `bundle` with a host whose reports go to `handlers` (render, finished, invoke) and
// returns the runtime's entry points.
function bootBundle(bundle, handlers) {
  const timers = new Map();
  // The bundle installs timers of its own over the global ones; the host keeps node's.
  const { setTimeout: nodeSetTimeout, setInterval: nodeSetInterval, clearTimeout: nodeClearTimeout, clearInterval: nodeClearInterval, setImmediate: nodeSetImmediate } = globalThis;
  globalThis.__kestrovaHost = {
    log() {},
    render: handlers.render || (() => {}),
    failed(session, message) {
      console.error(message);
      nodeProcess.exit(1);
    },
    navigationDepthChanged() {},
    finished: handlers.finished || (() => {}),
    fieldCommand() {},
    invoke(id, ns, method, args) {
      if (handlers.invoke) handlers.invoke(ns, method, args);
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
  return globalThis.__kestrova;
}

module.exports = { bootBundle, nodeProcess };

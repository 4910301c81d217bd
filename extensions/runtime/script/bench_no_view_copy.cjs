// The peer of the no-view copy benchmark: node loads the runtime bundle cold, runs the same
// no-view command, and its clipboard call hands the text to `xclip`, which keeps owning the
// clipboard after node exits. Usage: node bench_no_view_copy.cjs <bundle> <command.js> <text>
const childProcess = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { bootBundle, nodeProcess } = require("./bench_node_host.cjs");

const [bundle, command, text] = process.argv.slice(2);
const runtime = bootBundle(bundle, {
  finished() {
    nodeProcess.exit(0);
  },
  invoke(ns, method, args) {
    if (ns === "clipboard" && method === "copy") {
      const [content] = JSON.parse(args);
      childProcess.spawnSync("xclip", ["-selection", "clipboard"], { input: content.text, stdio: ["pipe", "ignore", "ignore"] });
    }
  },
});
const launch = { environment: {}, preferences: { text, concealed: false }, caches: {}, formValues: {}, launchProps: { arguments: {} } };
runtime.start("s", fs.readFileSync(command, "utf8"), command, path.dirname(command), "no-view", JSON.stringify(launch));

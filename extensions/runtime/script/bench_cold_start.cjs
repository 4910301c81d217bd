// The peer of the runtime benchmark: node loads the same runtime bundle, starts the same list
// command and exits at its first render. Usage: node bench_cold_start.cjs <bundle> <command.js> <count>
const fs = require("node:fs");
const path = require("node:path");
const { bootBundle, nodeProcess } = require("./bench_node_host.cjs");

const [bundle, command, count] = process.argv.slice(2);
const runtime = bootBundle(bundle, {
  render(session, json) {
    const tree = JSON.parse(json);
    const list = tree.children[0] && tree.children[0].children[0];
    if (list && list.children.length === Number(count)) nodeProcess.exit(0);
  },
});
const launch = { environment: {}, preferences: {}, caches: {}, formValues: {}, launchProps: { arguments: { count } } };
runtime.start("s", fs.readFileSync(command, "utf8"), command, path.dirname(command), "view", JSON.stringify(launch));

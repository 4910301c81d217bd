// The MCP SDK's own client, the peer of bench_mcp: connects to a server over standard I/O or
// Streamable HTTP, calls its "echo" tool `warmup` + `rounds` times one after another and prints
// the wall milliseconds of each measured call as one JSON array.
//
//   node sdk_echo_client.mjs <node_modules> <rounds> <warmup> stdio <command> [arguments...]
//   node sdk_echo_client.mjs <node_modules> <rounds> <warmup> http <url>
import { pathToFileURL } from "node:url";
import { performance } from "node:perf_hooks";

const [modules, roundsText, warmupText, kind, ...rest] = process.argv.slice(2);
const rounds = Number(roundsText);
const warmup = Number(warmupText);
const sdk = (path) => import(pathToFileURL(`${modules}/@modelcontextprotocol/sdk/dist/esm/${path}`).href);
const { Client } = await sdk("client/index.js");
let transport;
if (kind === "stdio") {
  const { StdioClientTransport } = await sdk("client/stdio.js");
  transport = new StdioClientTransport({ command: rest[0], args: rest.slice(1), stderr: "ignore" });
} else {
  const { StreamableHTTPClientTransport } = await sdk("client/streamableHttp.js");
  transport = new StreamableHTTPClientTransport(new URL(rest[0]));
}
const client = new Client({ name: "kestrova-bench-peer", version: "1" });
await client.connect(transport);
const times = [];
for (let i = 0; i < warmup + rounds; i++) {
  const start = performance.now();
  await client.callTool({ name: "echo", arguments: { message: `round ${i}` } });
  if (i >= warmup) times.push(performance.now() - start);
}
console.log(JSON.stringify(times));
await client.close();

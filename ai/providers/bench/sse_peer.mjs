// The peer of ai_stream_benchmark: node's eventsource-parser with JSON.parse over the same
// stream file, fed in 16 KiB pieces. Prints "events milliseconds" of the parse alone.
import { readFileSync } from 'node:fs';
import { createParser } from 'eventsource-parser';

const body = readFileSync(process.argv[2]);
const decoder = new TextDecoder();
let events = 0;
let sink = 0;
const start = process.hrtime.bigint();
const parser = createParser({
  onEvent(event) {
    if (event.data === '[DONE]') return;
    const value = JSON.parse(event.data);
    sink += value ? 1 : 0;
    events += 1;
  },
});
for (let offset = 0; offset < body.length; offset += 16384)
  parser.feed(decoder.decode(body.subarray(offset, offset + 16384), { stream: true }));
const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
console.log(`${events} ${elapsed.toFixed(3)} ${sink}`);

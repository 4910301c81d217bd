// Checks once, by hand, that the providers' own client libraries read our stream fixtures the
// way our decoder does: each fixture is served on 127.0.0.1 and consumed by the npm "openai"
// client (Chat Completions and Responses) or "@anthropic-ai/sdk" (Messages). Run from a folder
// where both are installed:  node check_with_sdks.mjs <testdata folder>
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import OpenAI from 'openai';
import Anthropic from '@anthropic-ai/sdk';

const folder = process.argv[2] ?? '.';
let failures = 0;

for (const file of readdirSync(folder).filter((name) => name.endsWith('.sse')).sort()) {
  const body = readFileSync(join(folder, file));
  const expected = readFileSync(join(folder, file.replace(/\.sse$/, '.events')), 'utf8');
  const server = createServer((request, response) => {
    request.resume();
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  let text = '';
  let outcome = 'ok';
  try {
    if (file.startsWith('anthropic')) {
      const client = new Anthropic({ apiKey: 'test', baseURL: base, maxRetries: 0 });
      const stream = await client.messages.create({ model: 'm', max_tokens: 10, messages: [{ role: 'user', content: 'hi' }], stream: true });
      for await (const event of stream)
        if (event.type === 'content_block_delta' && event.delta.type === 'text_delta') text += event.delta.text;
    } else if (file.startsWith('responses')) {
      const client = new OpenAI({ apiKey: 'test', baseURL: `${base}/v1`, maxRetries: 0 });
      const stream = await client.responses.create({ model: 'm', input: 'hi', stream: true });
      for await (const event of stream)
        if (event.type === 'response.output_text.delta' || event.type === 'response.refusal.delta') text += event.delta;
    } else {
      const client = new OpenAI({ apiKey: 'test', baseURL: `${base}/v1`, maxRetries: 0 });
      const stream = await client.chat.completions.create({ model: 'm', messages: [{ role: 'user', content: 'hi' }], stream: true });
      for await (const chunk of stream) text += chunk.choices?.[0]?.delta?.content ?? '';
    }
  } catch (error) {
    outcome = `error: ${error.message}`;
  }
  server.close();
  // Every fixture our decoder reads to its end must be read by the library without a failure.
  // Where ours fails, the library may be more lenient (a payload without "type", an incomplete
  // response): that is reported, not counted.
  const oursFails = /end: (error|malformed)/.test(expected);
  const agrees = oursFails || outcome === 'ok';
  if (!agrees) failures += 1;
  const note = oursFails && outcome === 'ok' ? ' (the library reads on where ours stops)' : '';
  console.log(`${agrees ? 'ok     ' : 'DIFFERS'}  ${file}: ${outcome}${note}; text ${JSON.stringify(text.slice(0, 60))}`);
}
process.exit(failures ? 1 : 0);

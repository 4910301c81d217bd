// Times KaTeX's renderToString over formulas given one per line on standard input; prints the
// milliseconds of the best of the given number of rounds (module loading not counted).
const katex = require(process.argv[2]);
const rounds = Number(process.argv[3] || 5);
const formulas = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
let best = Infinity;
for (let r = 0; r < rounds; r++) {
  const start = process.hrtime.bigint();
  for (const f of formulas) katex.renderToString(f, { throwOnError: false, displayMode: true });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, ms);
}
console.log(best.toFixed(3));

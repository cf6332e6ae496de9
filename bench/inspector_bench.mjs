// The web inspector on large blobs in headless Chromium: the first paint of
// a 1,000,000-record blob (file chosen to its first page of rows on screen),
// paging through it, going to its last record, a filter over all of it, and
// a record of 500,000 values selected (values, decimated plot and bytes).
// A measurement, not a test: it prints milliseconds and asserts nothing.
//   node web/build.mjs build/wasm/wasm/ox_mkn.wasm && node bench/inspector_bench.mjs [RUNS]
// Chromium from $CHROMIUM or PATH, playwright-core from js/'s dev dependencies.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { longRecord, manyRecords } from '../web/fixtures.mjs';

const { chromium } = createRequire(new URL('../js/package.json', import.meta.url))('playwright-core');
const page = fileURLToPath(new URL('../web/dist/index.html', import.meta.url));
const executable = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
const runs = Number(process.argv[2] ?? 5);

const dir = mkdtempSync(join(tmpdir(), 'ox-mkn-web-bench-'));
const many = join(dir, 'million.mknt');
const long = join(dir, 'long.mknt');
writeFileSync(many, manyRecords(1_000_000));
writeFileSync(long, longRecord(500_000, 9, true));

const browser = await chromium.launch({ executablePath: executable, args: ['--disable-gpu'] });
const results = {};
const note = (what, ms) => (results[what] ??= []).push(ms);

// Milliseconds from a file given to the input to the frame after the page is done with it.
async function openTimed(tab, file) {
  const before = await tab.evaluate(() => { window.benchStart = performance.now(); return Number(document.body.dataset.loads ?? 0); });
  await tab.setInputFiles('#blob-file', file);
  await tab.waitForFunction((n) => Number(document.body.dataset.loads ?? 0) > n, before);
  return tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - window.benchStart)))));
}
// Milliseconds of an action done in the page, to the next frame.
const inPage = (tab, action) => tab.evaluate((source) => new Promise((resolve) => {
  const t = performance.now();
  new Function(source)();
  requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t)));
}), action);

for (let run = 0; run < runs; run++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const tab = await context.newPage();
  await tab.goto(`file://${page}`);
  await tab.waitForSelector('body[data-ready="1"]');
  note('first paint, 1,000,000 records', await openTimed(tab, many));
  for (let i = 0; i < 5; i++) note('next page', await inPage(tab, "document.querySelector('.pager [data-go=next]').click()"));
  note('last page', await inPage(tab, "document.querySelector('.pager [data-go=last]').click()"));
  note('go to record 1000000', await inPage(tab, `const g = document.getElementById('goto'); g.value = '1000000';
    g.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`));
  note('arrow key to the next record', await inPage(tab, `document.querySelector('#records tr.selected').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));`));
  note('filter by format over all records', await inPage(tab, `const f = document.getElementById('filter-format'); f.value = '4'; f.dispatchEvent(new Event('change'));`));
  note('hex view scrolled to the middle', await inPage(tab, `const b = document.getElementById('hex-scroll'); b.scrollTop = b.scrollHeight / 2; b.dispatchEvent(new Event('scroll'));`));
  await openTimed(tab, long);
  note('select a record of 500,000 f32 values', await inPage(tab, "document.querySelector('#records tbody tr').click()"));
  await context.close();
}
await browser.close();
rmSync(dir, { recursive: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`web inspector, headless Chromium, ${runs} runs (ms: median, min, max)`);
for (const [what, xs] of Object.entries(results)) {
  console.log(`${what.padEnd(40)} ${median(xs).toFixed(1).padStart(8)} ${Math.min(...xs).toFixed(1).padStart(8)} ${Math.max(...xs).toFixed(1).padStart(8)}`);
}

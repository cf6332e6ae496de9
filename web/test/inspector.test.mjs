// The inspector page in a real browser (Chromium, found on PATH or in
// $CHROMIUM, driven by playwright-core from js/'s dev dependencies), opened
// from file:// and from a static server on 127.0.0.1 that the test starts
// and stops: the demo blob of the native mknt ($MKNT) with its names, a
// record selected and its bytes highlighted, the key entered and the
// scrambled record's value shown, the comparison with a changed copy as
// `mknt diff` prints it, the JSON download as `mknt json` writes it, a
// damaged blob and a magic in neither byte order refused in the words `mknt
// check` prints, the demo in the opposite byte order opened (records,
// sections, the filler and values as in host order), a names header's
// warning beside its input, and no request beyond the page's own origin.
// $SCREENSHOT, when set, is where
// the screenshot of the demo goes.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, before, after } from 'node:test';

const { chromium } = createRequire(new URL('../../js/package.json', import.meta.url))('playwright-core');
const page = fileURLToPath(new URL('../dist/index.html', import.meta.url));
const MKNT = process.env.MKNT;
const executable = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();

let dir, server, origin, browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'ox-mkn-web-'));
  execFileSync(MKNT, ['demo', '--dir', dir]);
  const damaged = readFileSync(join(dir, 'demo.mknt'));
  damaged.writeUInt32LE(200, 38); // the second record's size now reaches past the blob
  writeFileSync(join(dir, 'damaged.mknt'), damaged);
  const letters = readFileSync(join(dir, 'demo.mknt'));
  letters.write('ABCD', 0); // a magic in neither byte order
  writeFileSync(join(dir, 'abcd.mknt'), letters);
  execFileSync(MKNT, ['swap', join(dir, 'demo.mknt'), '-o', join(dir, 'opposite.mknt'), '--key-file', join(dir, 'demo.key')], { stdio: 'ignore' });
  const changed = readFileSync(join(dir, 'demo.mknt'));
  changed[32] ^= 5; // DEMO_GAIN's first value
  changed[66] = 0x58; // DEMO_LABEL's fifth character
  changed.writeUInt32LE(changed.readUInt32LE(164) ^ 1, 164); // DEMO_SERIAL's stored bytes
  writeFileSync(join(dir, 'changed.mknt'), changed);
  writeFileSync(join(dir, 'commented.h'),
    'typedef enum { DEMO_GAIN = 1, } ox_mkn_dnid;\n/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n');
  server = createServer((request, response) => {
    if (request.url !== '/' && request.url !== '/index.html') return response.writeHead(404).end();
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(readFileSync(page));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: executable,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (dir) rmSync(dir, { recursive: true });
});

for (const [how, url] of [['from a static server', () => `${origin}/`], ['from file://', () => `file://${page}`]]) {
  test(`the inspector ${how}: records, highlighted bytes, the key, a comparison, the JSON download, a damaged blob, no request elsewhere`, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    const tab = await context.newPage();
    const errors = [];
    tab.on('pageerror', (e) => errors.push(String(e)));
    await tab.goto(url());
    await tab.waitForSelector('body[data-ready="1"]');

    // A header C reads otherwise: its warning beside the names input, and
    // the names of the declaration C sees.
    await tab.setInputFiles('#names-file', join(dir, 'commented.h'));
    await tab.waitForSelector('#names-warnings li');
    assert.deepEqual(await tab.$$eval('#names-warnings li', (lis) => lis.map((li) => li.textContent)), [
      'line 2: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names no record; ' +
        'the names come from the one at line 1',
    ]);
    await tab.setInputFiles('#blob-file', join(dir, 'demo.mknt'));
    await tab.waitForSelector('#records tbody tr');
    assert.equal(await tab.textContent('#records tbody tr:nth-child(1) td:nth-child(6)'), 'DEMO_GAIN');
    assert.equal(await tab.textContent('#records tbody tr:nth-child(2) td:nth-child(6)'), '');

    await tab.setInputFiles('#names-file', join(dir, 'names.h'));
    assert.equal(await tab.isHidden('#names-warnings'), true);
    await tab.setInputFiles('#blob-file', join(dir, 'demo.mknt'));
    await tab.waitForSelector('#records tbody tr');
    assert.match(await tab.textContent('#header-line'), /^size 168, checksum 0x[0-9a-f]{8} \(holds by the byte sum\), host byte order.*6 records$/);
    const rowsOf = () => tab.$$eval('#records tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent).join(' ')));
    const demoRows = [
      '24 14 s16 0 1 DEMO_GAIN 3 1',
      '38 16 s16q16 0 2 DEMO_OFFSET 2 1',
      '54 20 char 0 3 DEMO_LABEL 12 1',
      '74 62 none 0 0  54 filler',
      '136 20 f32 0 10 DEMO_TEMPERATURES 3 2',
      '156 12 u32 37 11 DEMO_SERIAL 1 2',
    ];
    assert.deepEqual(await rowsOf(), demoRows);

    // A record selected: its 8 header bytes and its payload in two shades.
    await tab.click('#records tbody tr:nth-child(2)');
    const shaded = await tab.$$eval('#hex span', (spans) => ({
      h: spans.filter((s) => s.className === 'h').map((s) => Number(s.dataset.offset)),
      p: spans.filter((s) => s.className === 'p').map((s) => Number(s.dataset.offset)),
    }));
    assert.deepEqual(shaded.h, [38, 39, 40, 41, 42, 43, 44, 45]);
    assert.deepEqual(shaded.p, [46, 47, 48, 49, 50, 51, 52, 53]);
    assert.match(await tab.textContent('#values'), /^DEMO_OFFSET \(s16q16, 2 elements\): 1.5 -0.25$/);
    assert.equal(await tab.locator('#plot svg polyline').count(), 1);
    // A byte selected: its record selected.
    await tab.click('#hex span[data-offset="60"]');
    assert.equal(await tab.textContent('#records tr.selected td:nth-child(6)'), 'DEMO_LABEL');

    // The scrambled record: refused without its key, its value with it.
    await tab.click('#records tbody tr:nth-child(6)');
    assert.match(await tab.textContent('#values'), /scrambled/);
    await tab.fill('#key-hex', readFileSync(join(dir, 'demo.key'), 'utf8').trim());
    await tab.press('#key-hex', 'Enter');
    await tab.click('#records tbody tr:nth-child(6)');
    assert.equal(await tab.textContent('#values'), 'DEMO_SERIAL (u32, 1 elements): 20240611');
    await tab.click('#records tbody tr:nth-child(5)');

    // The comparison with a changed copy, under the key, and the JSON document.
    const mknt = (...args) => spawnSync(MKNT, args, { encoding: 'utf8', env: { ...process.env, MKNT_KEY: '' } }).stdout;
    await tab.setInputFiles('#diff-file', join(dir, 'changed.mknt'));
    await tab.waitForSelector('#comparison:not([hidden])');
    assert.equal(await tab.textContent('#diff'), mknt('diff', join(dir, 'demo.mknt'), join(dir, 'changed.mknt'), '--names', join(dir, 'names.h'), '--key-file', join(dir, 'demo.key')));
    assert.match(await tab.textContent('#diff-title'), /^demo.mknt against changed.mknt: 3 differences$/);
    const [download] = await Promise.all([tab.waitForEvent('download'), tab.click('#json-download')]);
    assert.equal(download.suggestedFilename(), 'demo.json');
    assert.equal(readFileSync(await download.path(), 'utf8'),
      mknt('json', join(dir, 'demo.mknt'), '--names', join(dir, 'names.h'), '--key-file', join(dir, 'demo.key')));
    if (process.env.SCREENSHOT && how.includes('server')) await tab.screenshot({ path: process.env.SCREENSHOT });

    // A broken blob in the words `mknt check` prints, and a magic in neither order refused.
    const checkSays = (file) => spawnSync(MKNT, ['check', file], { encoding: 'utf8' }).stdout.replace(`${file}: invalid: `, '').trimEnd();
    for (const file of ['damaged.mknt', 'abcd.mknt']) {
      await tab.setInputFiles('#blob-file', join(dir, file));
      await tab.waitForSelector('#problem:not([hidden])');
      assert.equal(await tab.textContent('#problem'), `${checkSays(join(dir, file))} (ox_mkn_bad_data)`);
      assert.equal(await tab.locator('#records tbody tr').count(), 0);
    }
    assert.match(checkSays(join(dir, 'damaged.mknt')), /^record 2 at offset 38: .*: size 200, and the blob ends at 168$/);

    // The demo in the opposite byte order, as mknt swap writes it with the
    // key: opened, its records, sections and values as in host order.
    await tab.setInputFiles('#blob-file', join(dir, 'opposite.mknt'));
    await tab.waitForSelector('#records tbody tr');
    assert.equal(await tab.locator('#problem:not([hidden])').count(), 0);
    assert.match(await tab.textContent('#header-line'), /^size 168, .*, opposite byte order, .*6 records$/);
    assert.deepEqual(await rowsOf(), demoRows);
    await tab.click('#records tbody tr:nth-child(6)');
    assert.equal(await tab.textContent('#values'), 'DEMO_SERIAL (u32, 1 elements): 20240611');

    assert.deepEqual(errors, []);
    const own = how.includes('server') ? `${origin}/` : 'file://';
    // blob: URLs name the page's own memory (the JSON download).
    assert.deepEqual(requests.filter((u) => !u.startsWith(own) && !u.startsWith('blob:')), [], 'no request beyond the page itself');
    await context.close();
  });
}

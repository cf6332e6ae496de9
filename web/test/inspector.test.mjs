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
// The second test per origin takes the page through what a support engineer
// does with it: large blobs (20,001 records; one record of 500,000 f32
// values with NaN and the infinities), pasted dumps, a file holding blobs,
// the keyboard, a phone's width and the dark scheme.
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
import { longRecord, manyRecords } from '../fixtures.mjs';

const { chromium } = createRequire(new URL('../../js/package.json', import.meta.url))('playwright-core');
const page = fileURLToPath(new URL('../dist/index.html', import.meta.url));
const MKNT = process.env.MKNT;
const executable = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();

let dir, server, origin, browser;

// A file given to an input, and the page done with it.
async function load(tab, input, file) {
  const before = await tab.evaluate(() => Number(document.body.dataset.loads ?? 0));
  await tab.setInputFiles(input, file);
  await tab.waitForFunction((n) => Number(document.body.dataset.loads ?? 0) > n, before);
}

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
  writeFileSync(join(dir, 'many.mknt'), manyRecords(20001));
  writeFileSync(join(dir, 'long.mknt'), longRecord(500000, 9, true));
  const junk = Buffer.from('junk!!!');
  writeFileSync(join(dir, 'several.bin'), Buffer.concat([junk, readFileSync(join(dir, 'demo.mknt')), junk, readFileSync(join(dir, 'opposite.mknt')), junk]));
  const badSum = readFileSync(join(dir, 'demo.mknt'));
  badSum.writeUInt32LE(badSum.readUInt32LE(20) ^ 1, 20);
  writeFileSync(join(dir, 'badsum.mknt'), badSum);
  writeFileSync(join(dir, 'nodecl.h'), '/* the ids */\n#define DEMO_GAIN 1\n');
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
    await load(tab, '#names-file', join(dir, 'commented.h'));
    await tab.waitForSelector('#names-warnings li');
    assert.deepEqual(await tab.$$eval('#names-warnings li', (lis) => lis.map((li) => li.textContent)), [
      'line 2: this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names no record; ' +
        'the names come from the one at line 1',
    ]);
    await load(tab, '#blob-file', join(dir, 'demo.mknt'));
    await tab.waitForSelector('#records tbody tr');
    assert.equal(await tab.textContent('#records tbody tr:nth-child(1) td:nth-child(6)'), 'DEMO_GAIN');
    assert.equal(await tab.textContent('#records tbody tr:nth-child(2) td:nth-child(6)'), '');

    await load(tab, '#names-file', join(dir, 'names.h'));
    assert.equal(await tab.isHidden('#names-warnings'), true);
    await tab.setInputFiles('#blob-file', join(dir, 'demo.mknt')); // the same file: no change event, the names already re-rendered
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
    await load(tab, '#diff-file', join(dir, 'changed.mknt'));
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
      await load(tab, '#blob-file', join(dir, file));
      await tab.waitForSelector('#problem:not([hidden])');
      assert.equal(await tab.textContent('#problem'), `${checkSays(join(dir, file))} (ox_mkn_bad_data)`);
      assert.equal(await tab.locator('#records tbody tr').count(), 0);
    }
    assert.match(checkSays(join(dir, 'damaged.mknt')), /^record 2 at offset 38: .*: size 200, and the blob ends at 168$/);

    // The demo in the opposite byte order, as mknt swap writes it with the
    // key: opened, its records, sections and values as in host order.
    await load(tab, '#blob-file', join(dir, 'opposite.mknt'));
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

// Page text as the user sees it, and facts of the page's layout.
const selectedName = (tab) => tab.textContent('#records tr.selected td:nth-child(6)');
const selectedIndex = (tab) => tab.$eval('#records tr.selected', (tr) => Number(tr.dataset.index));
const pagerText = (tab) => tab.textContent('.pager .page');

for (const [how, url] of [['from a static server', () => `${origin}/`], ['from file://', () => `file://${page}`]]) {
  test(`the inspector ${how} at work: large blobs, go to and filters, the keyboard, pasted dumps, blobs inside a file, exports, a phone's width, the dark scheme`, async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
    const requests = [];
    context.on('request', (r) => requests.push(r.url()));
    const tab = await context.newPage();
    const errors = [];
    tab.on('pageerror', (e) => errors.push(String(e)));
    const key = readFileSync(join(dir, 'demo.key'), 'utf8').trim();

    // The selection from the URL; the ASCII column and the header's fields named.
    await tab.goto(`${url()}#record=3`);
    await tab.waitForSelector('body[data-ready="1"]');
    await load(tab, '#names-file', join(dir, 'names.h'));
    await load(tab, '#blob-file', join(dir, 'demo.mknt'));
    assert.equal(await selectedName(tab), 'DEMO_LABEL');
    assert.match(await tab.textContent('#hex'), /^00000000 {2}4d 4b 4e 54 .* MKNT/);
    assert.equal(await tab.getAttribute('#hex span[data-offset="4"]', 'title'), 'blob header: size');
    assert.equal(await tab.getAttribute('#hex span[data-offset="60"]', 'title'), 'record header: name id');
    assert.match(await tab.textContent('#hex-legend'), /^record 3 at 54: header 54–61 \(size 20, format char, key id 0, name id 3\), payload 62–73/);
    assert.match(await tab.textContent('#header-line'), /\(holds by the byte sum\)/);

    // The key: masked, its source named; a typed key takes the file's place.
    assert.equal(await tab.getAttribute('#key-hex', 'type'), 'password');
    await load(tab, '#key-file', join(dir, 'demo.key'));
    assert.equal(await tab.textContent('#key-source'), 'key from demo.key (key id 37)');
    assert.equal(await tab.inputValue('#key-hex'), '');
    await tab.fill('#key-hex', key);
    await tab.press('#key-hex', 'Enter');
    assert.equal(await tab.textContent('#key-source'), 'key typed (key id 37)');
    assert.equal(await tab.$eval('#key-file', (input) => input.files.length), 0);

    // Go to a name, an offset, a record number; the filters.
    for (const [where, name] of [['temperatures', 'DEMO_TEMPERATURES'], ['DEMO_GAIN', 'DEMO_GAIN'], ['0x30', 'DEMO_OFFSET'], ['@160', 'DEMO_SERIAL'], ['#3', 'DEMO_LABEL']]) {
      await tab.fill('#goto', where);
      await tab.press('#goto', 'Enter');
      assert.equal(await selectedName(tab), name, where);
    }
    assert.equal(await tab.evaluate(() => location.hash), '#record=3');
    await tab.fill('#goto', 'NO_SUCH');
    await tab.press('#goto', 'Enter');
    assert.equal(await tab.textContent('#goto-status'), 'no record named NO_SUCH');
    const names = () => tab.$$eval('#records tbody tr', (trs) => trs.map((tr) => tr.cells[5].textContent || tr.cells[7].textContent));
    for (const [control, value, shown] of [
      ['#filter-format', String(6), ['DEMO_SERIAL']], ['#filter-section', 'filler', ['filler']], ['#filter-section', '2', ['DEMO_TEMPERATURES', 'DEMO_SERIAL']],
    ]) {
      await tab.selectOption(control, value);
      assert.deepEqual(await names(), shown, `${control} ${value}`);
      await tab.selectOption(control, '');
    }
    await tab.fill('#filter-name', 'demo_o');
    assert.deepEqual(await names(), ['DEMO_OFFSET']);
    assert.match(await pagerText(tab), /^records 1–1 of 1 \(filtered from 6\)$/);
    await tab.fill('#filter-name', '');

    // The selected record's values as CSV, its bytes as the file holds them.
    await tab.click('#records tbody tr:nth-child(5)');
    const [csv] = await Promise.all([tab.waitForEvent('download'), tab.click('#csv-download')]);
    assert.equal(csv.suggestedFilename(), 'demo-record-5.csv');
    assert.equal(readFileSync(await csv.path(), 'utf8'), 'index,value\n0,21.5\n1,22\n2,22.75\n');
    const [bin] = await Promise.all([tab.waitForEvent('download'), tab.click('#bytes-download')]);
    assert.deepEqual(readFileSync(await bin.path()), readFileSync(join(dir, 'demo.mknt')).subarray(136, 156));

    // A header with no declaration, and a comparison with a blob whose checksum fails.
    await load(tab, '#names-file', join(dir, 'nodecl.h'));
    assert.deepEqual(await tab.$$eval('#names-warnings li', (lis) => lis.map((li) => li.dataset.kind)), ['no_declaration']);
    await load(tab, '#names-file', join(dir, 'names.h'));
    await load(tab, '#diff-file', join(dir, 'badsum.mknt'));
    await tab.waitForSelector('#comparison:not([hidden])');
    assert.equal(await selectedName(tab), 'DEMO_TEMPERATURES', 'the selection kept');
    const checkSays = (file) => spawnSync(MKNT, ['check', file], { encoding: 'utf8' }).stdout.replace(`${file}: invalid: `, '').trimEnd();
    assert.equal(await tab.textContent('#diff-warning'), `badsum.mknt: ${checkSays(join(dir, 'badsum.mknt'))}`);
    assert.match(await tab.textContent('#diff-title'), /^demo.mknt against badsum.mknt: 1 differences$/);
    await load(tab, '#diff-file', []);
    // Opened itself, the same blob is shown under the library's words.
    await load(tab, '#blob-file', join(dir, 'badsum.mknt'));
    assert.equal(await tab.textContent('#problem'), `${checkSays(join(dir, 'badsum.mknt'))} (ox_mkn_bad_data); the records are shown as they read`);
    assert.match(await tab.textContent('#header-line'), /\(holds by neither sum\)/);
    assert.deepEqual(await tab.$$eval('#hex span.bad', (s) => s.map((e) => Number(e.dataset.offset))), [20, 21, 22, 23]);
    assert.equal(await tab.locator('#records tbody tr').count(), 6);

    // 20,001 records: the pager above the table, the last record by number,
    // then no blob: no stale pager.  A new blob starts unfiltered.
    await tab.selectOption('#filter-format', '6');
    await load(tab, '#blob-file', join(dir, 'many.mknt'));
    assert.equal(await pagerText(tab), 'records 1–200 of 20001, page 1 of 101');
    assert.ok((await tab.locator('.pager').first().boundingBox()).y < (await tab.locator('#records').boundingBox()).y);
    await tab.fill('#goto', '20001');
    await tab.press('#goto', 'Enter');
    assert.equal(await selectedIndex(tab), 20000);
    assert.equal(await pagerText(tab), 'records 20001–20001 of 20001, page 101 of 101');
    await tab.click('.pager [data-go="first"]');
    // A row low on the page: its values and bytes in view.
    await tab.click('#records tbody tr:nth-child(150)');
    for (const box of [await tab.locator('#values').boundingBox(), await tab.locator('#hex-scroll').boundingBox()]) {
      assert.ok(box.y >= 0 && box.y + 20 < 800, `in view at ${box.y}`);
    }
    // The keyboard: arrows, Page Down, End, Home, and Tab into the table.
    assert.equal(await tab.evaluate(() => document.activeElement.dataset.index), '149');
    for (const [keyName, index] of [['ArrowDown', 150], ['ArrowDown', 151], ['ArrowUp', 150], ['PageDown', 350], ['End', 20000], ['Home', 0]]) {
      await tab.keyboard.press(keyName);
      assert.equal(await selectedIndex(tab), index, keyName);
      assert.equal(await tab.evaluate(() => Number(document.activeElement.dataset.index)), index, `${keyName}: focus`);
    }
    await tab.focus('#filter-section');
    for (let i = 0; i < 5 && await tab.evaluate(() => document.activeElement.tagName) !== 'TR'; i++) await tab.keyboard.press('Tab');
    assert.equal(await tab.evaluate(() => document.activeElement.tagName), 'TR', 'Tab reaches the table');
    assert.deepEqual(await tab.$$eval('input, select, button, textarea', (controls) => controls
      .filter((c) => !(c.labels?.length || c.getAttribute('aria-label') || c.textContent.trim())).map((c) => c.id || c.outerHTML)), [], 'every control has a name');
    // The hex view scrolls to the file's last byte, drawing only what is on screen.
    await tab.$eval('#hex-scroll', (box) => { box.scrollTop = box.scrollHeight; });
    await tab.waitForFunction(() => document.querySelector('#hex span[data-offset="200033"]'));
    assert.ok(await tab.locator('#hex span').count() <= 24 * 16 + 24);
    // and from the keyboard, a line and a screen at a time.
    const firstLine = () => tab.$eval('#hex', (pre) => parseInt(pre.textContent.slice(0, 8), 16));
    const last = await firstLine();
    await tab.focus('#hex-scroll');
    for (const [keyName, line] of [['PageUp', last - 24 * 16], ['ArrowUp', last - 25 * 16], ['ArrowDown', last - 24 * 16]]) {
      await tab.keyboard.press(keyName);
      assert.equal(await firstLine(), line, keyName);
    }

    // One record of 500,000 f32 values with NaN and both infinities.
    await load(tab, '#blob-file', join(dir, 'long.mknt'));
    await tab.click('#records tbody tr:nth-child(1)');
    assert.match(await tab.textContent('#values'), / … and 499744 more \(all of them in the CSV\)$/);
    assert.equal(await tab.textContent('#plot .note'), '3 NaN or infinite values not plotted');
    const points = await tab.$$eval('#plot polyline', (lines) => lines.flatMap((l) => l.getAttribute('points').split(' ')));
    assert.ok(points.length > 100 && points.length <= 2 * 480, `${points.length} points`);
    assert.ok(points.every((p) => /^-?\d+(\.\d)?,-?\d+(\.\d)?$/.test(p)), 'every point a pair of numbers');
    assert.deepEqual(await tab.$$eval('#plot text', (t) => t.slice(0, 4).map((e) => e.textContent)), ['100', '-100', '0', 'index 499999']);
    const plot = await tab.locator('#plot svg').boundingBox();
    await tab.mouse.move(plot.x + plot.width / 2, plot.y + plot.height / 2);
    assert.match(await tab.textContent('#plot .readout'), /^\[2\d{5}\] -?\d/);
    assert.ok((await tab.locator('#hex-scroll').boundingBox()).y < 800, 'the bytes below the values, in view');

    // A broken blob: its break highlighted; then pasted dumps.
    await load(tab, '#blob-file', join(dir, 'damaged.mknt'));
    assert.deepEqual(await tab.$$eval('#hex span.bad', (s) => s.map((e) => Number(e.dataset.offset))), [38, 39, 40, 41, 42, 43, 44, 45]);
    assert.match(await tab.textContent('#hex-legend'), /broken at 38/);
    assert.equal(await tab.locator('.pager:not([hidden])').count(), 0);
    await tab.click('#inputs summary');
    for (const dump of [execFileSync('xxd', [join(dir, 'demo.mknt')], { encoding: 'utf8' }), execFileSync('hexdump', ['-C', join(dir, 'demo.mknt')], { encoding: 'utf8' })]) {
      await tab.fill('#hex-input', dump);
      await tab.click('#hex-open');
      assert.equal(await tab.locator('#records tbody tr').count(), 6);
      assert.match(await tab.textContent('#status'), /^pasted bytes \((xxd|hexdump -C)\): 168 bytes$/);
    }
    for (const [text, message] of [['hello world', 'line 1, column 1: "h" is not a hex digit'], ['4d 4b 4e 5', 'line 1, column 10: odd number of hex digits in "5"']]) {
      await tab.fill('#hex-input', text);
      await tab.click('#hex-open');
      assert.equal(await tab.textContent('#hex-error'), `Not opened: ${message}`);
    }
    assert.equal(await tab.locator('#records tbody tr').count(), 6, 'a refused paste leaves the blob shown');

    // A file holding two blobs: each offset opens its blob.
    await load(tab, '#blob-file', join(dir, 'several.bin'));
    assert.deepEqual(await tab.$$eval('#blobs-inside button', (b) => b.map((e) => e.textContent)), ['offset 7', 'offset 182']);
    await tab.click('#blobs-inside button[data-offset="182"]');
    assert.match(await tab.textContent('#header-line'), /opposite byte order.*6 records$/);
    assert.equal(await tab.textContent('#status'), 'several.bin at 182: 168 bytes');
    await tab.click('#blobs-inside button');
    assert.equal(await tab.textContent('#status'), `several.bin: ${readFileSync(join(dir, 'several.bin')).length} bytes`);

    // A phone's width: nothing runs off to the right.
    await tab.setViewportSize({ width: 375, height: 700 });
    for (const file of ['demo.mknt', 'many.mknt', 'long.mknt']) {
      await load(tab, '#blob-file', join(dir, file));
      await tab.click('#records tbody tr:nth-child(1)');
      const wide = await tab.evaluate(() => [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > 375 && !e.closest('.scroll, #hex-scroll, #diff')).map((e) => e.id || e.tagName));
      assert.ok(await tab.evaluate(() => document.documentElement.scrollWidth) <= 375, `${file} at 375 px: ${wide.join(' ')}`);
    }

    assert.deepEqual(errors, []);
    assert.ok(!tab.url().includes(key), 'the key stays out of the URL');
    const own = how.includes('server') ? `${origin}/` : 'file://';
    assert.deepEqual(requests.filter((u) => !u.startsWith(own) && !u.startsWith('blob:')), [], 'no request beyond the page itself, with a key entered');
    await context.close();

    // The dark scheme.
    const dark = await browser.newContext({ colorScheme: 'dark' });
    const darkTab = await dark.newPage();
    await darkTab.goto(url());
    await darkTab.waitForSelector('body[data-ready="1"]');
    assert.equal(await darkTab.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(22, 24, 28)');
    await dark.close();
  });
}

// Opened blobs in the package: acceptance is the library's (a magic in
// neither order refused, a blob in the opposite order opened and converted
// once into a copy), the filler and the sections are the library's (the
// layout's, or the store's for a store's blob), and the words for a broken
// blob are the ones `mknt check` prints ($MKNT; that part is skipped
// without it).  The inspection the package reads from module memory has the
// header's fields in the header's order.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import * as mkn from '../index.js';

const KEY = '3a915c07e248bd1670c92f84d36b05fe';
const MKNT = process.env.MKNT;
let dir;

before(async () => {
  await mkn.init();
  dir = mkdtempSync(join(tmpdir(), 'ox-mkn-opened-'));
});
after(() => rmSync(dir, { recursive: true }));

// Both sections, a plain record of 2-byte elements and a scrambled one of 4-byte elements.
function demoBytes() {
  const store = new mkn.Store({ section1: 64, section2: 64 });
  store.add(mkn.Format.s16, 1, [1, -2, 300]).add(mkn.Format.u32, 11, [20240611], { section: 2, key: KEY });
  const bytes = store.prepare();
  store.close();
  return bytes;
}

function checkLine(bytes) {
  const file = join(dir, 'blob.mknt');
  writeFileSync(file, bytes);
  const run = spawnSync(MKNT, ['check', file], { encoding: 'utf8' });
  return run.stdout.replace(`${file}: invalid: `, '').trimEnd();
}

test('acceptance is the library\'s: a magic in neither order, a blob one byte short, in the words mknt prints', () => {
  const host = demoBytes();
  const letters = host.slice();
  letters.set(new TextEncoder().encode('ABCD'), 0);
  const short = host.slice(0, host.length - 1);
  const zero = host.slice();
  new DataView(zero.buffer).setUint32(24, 0, true); // the first record's size
  const cases = [
    [letters, 'not an MKNT blob: the first word is the magic in neither byte order: it starts with "ABCD", and an MKNT blob with "MKNT" (little-endian) or "TNKM" (big-endian)'],
    [short, `truncated: the size word claims more bytes than there are: ${host.length}, and there are only ${host.length - 1}`],
    [zero, 'record 1 at offset 24: a record of size 0'],
    [new Uint8Array(10), 'not an MKNT blob: fewer bytes than a blob header (24): 10 bytes'],
  ];
  for (const [bytes, words] of cases) {
    assert.equal(mkn.problemMessage(bytes), words);
    assert.throws(() => new mkn.Blob(bytes), (e) => e instanceof mkn.BadDataError && e.detail === words, words);
    assert.throws(() => mkn.openBytes(bytes), (e) => e instanceof mkn.BadDataError && e.detail === words, words);
    if (MKNT) assert.equal(checkLine(bytes), words, 'mknt check says the same');
  }
  assert.equal(mkn.problemMessage(short.subarray(0, 24), host.length - 1), cases[1][1], 'a header read alone from a file');
  const bad = host.slice();
  bad[bad.length - 1] ^= 1; // the checksum holds by neither rule
  assert.throws(() => new mkn.Blob(bad), (e) => e.detail === mkn.problemMessage(bad) && /holds by neither rule \(.*\): it is 0x/.test(e.detail));
  assert.equal(new mkn.Blob(bad, { verifyChecksum: false }).length, 3);
});

test('a blob in the opposite byte order opens, converted once into a copy, with its key where given', () => {
  const host = demoBytes();
  const peer = mkn.swapByteOrder(host, KEY); // as a peer of the other order holds it
  const given = peer.slice();
  const blob = new mkn.Blob(peer, { key: KEY });
  assert.deepEqual(peer, given, 'the bytes given are not changed');
  assert.equal(blob.byteOrder, 'opposite');
  assert.deepEqual(blob.bytes, host, 'converted with the key: the host blob again');
  assert.deepEqual(Array.from(blob.values(11, mkn.Format.u32)), [20240611]);
  assert.deepEqual(Array.from(blob.values(1)), [1, -2, 300]);
  assert.deepEqual(blob.records.map((r) => [r.offset, r.section, r.isFiller]), [[24, 1, false], [38, 1, true], [88, 2, false]]);
  // Opened without the key, a record under it reads right with it all the same.
  const keyless = new mkn.Blob(peer);
  assert.deepEqual(Array.from(keyless.values(11, mkn.Format.u32, KEY)), [20240611]);
  assert.throws(() => keyless.values(11, mkn.Format.u32), mkn.ScrambledError);
  // Without the key the conversion is the plain one, as changeByteOrder's.
  const plain = mkn.openBytes(peer);
  assert.deepEqual(plain.bytes, mkn.swapByteOrder(peer));
  assert.equal(plain.otherKeys, 1);
  assert.equal(plain.inspection.byteOrder, 'opposite');
  assert.equal(mkn.inspect(peer).message, 'a valid blob');
  if (MKNT) {
    // The file `mknt swap` writes opens, with its records and values, and
    // its document is the one `mknt json` writes.
    const file = join(dir, 'demo.mknt');
    const keyFile = join(dir, 'demo.key');
    writeFileSync(file, host);
    writeFileSync(keyFile, `${KEY}\n`);
    const mknt = (...args) => spawnSync(MKNT, args, { encoding: 'utf8', env: { ...process.env, MKNT_KEY: '' } });
    assert.equal(mknt('swap', file, '-o', join(dir, 'be.mknt'), '--key-file', keyFile).status, 0);
    const swapped = new mkn.Blob(readFileSync(join(dir, 'be.mknt')), { key: KEY });
    assert.deepEqual(swapped.bytes, host);
    assert.equal(swapped.toJSON(), mknt('json', join(dir, 'be.mknt'), '--key-file', keyFile).stdout);
  }
});

test('the filler is the layout\'s, and for a store\'s blob the store\'s', () => {
  // A plain record of format none, key id 0 and name 0 last in the blob: no filler.
  const alone = new mkn.Store({ section1: 64 });
  alone.add(mkn.Format.u8, 1, [1, 2, 3]).add(mkn.Format.none, 0, [0, 0]);
  const last = new mkn.Blob(alone.prepare());
  assert.deepEqual(last.records.map((r) => [r.isFiller, r.section]), [[false, 1], [false, 1]]);
  // The same record at the end of section 1 of a store with section 2: the
  // store's blob lists it as its own, the filler prepare wrote after it as the filler.
  const store = new mkn.Store({ section1: 64, section2: 64 });
  store.add(mkn.Format.u8, 1, [1, 2, 3]).add(mkn.Format.none, 0, [0, 0, 0, 0]).add(mkn.Format.u16, 2, [5], { section: 2 });
  const own = store.toBlob();
  assert.deepEqual(own.records.map((r) => [r.offset, r.section, r.isFiller]), [[24, 1, false], [35, 1, false], [47, 1, true], [88, 2, false]]);
  const { bytes, inspection } = store.prepareDescribed();
  assert.equal(inspection.fillerOffset, 47);
  // The bytes alone read the other way: the first such record bridges.
  const read = new mkn.Blob(bytes);
  assert.deepEqual(read.records.map((r) => [r.offset, r.section, r.isFiller]), [[24, 1, false], [35, 1, true], [47, 2, false], [88, 2, false]]);
  assert.equal(mkn.inspect(bytes).fillerOffset, 35);
  for (const x of [last, own, read, alone, store]) x.close();
});

test('the inspection in module memory has the header\'s fields in the header\'s order', () => {
  const header = readFileSync(new URL('../../include/ox_mkn.h', import.meta.url), 'utf8');
  const body = header.match(/typedef struct ox_mkn_inspection \{([^}]*)\} ox_mkn_inspection;/)[1];
  const fields = [...body.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/uint32_t\s+(\w+);/g)].map((m) => m[1]);
  const camel = (name) => name.replace(/_(\w)/g, (_, c) => c.toUpperCase());
  const got = Object.keys(mkn.inspect(demoBytes())).filter((k) => k !== 'message');
  assert.deepEqual(got, fields.map(camel));
  assert.equal(mkn.inspect(demoBytes()).structSize, 4 * fields.length, 'every field a uint32_t, as this package reads them');
});

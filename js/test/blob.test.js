// The package over the WebAssembly module: random stores built here read
// back here, byte order there and back, names from header text, hostile
// bytes, and module memory over many open/close cycles.
import assert from 'node:assert/strict';
import { test, before } from 'node:test';
import * as mkn from '../index.js';
import { generator, randomStore } from './random.js';

const KEYS = ['000102030405060708090a0b0c0d0e0f', 'f0e1d2c3b4a5968778695a4b3c2d1e0f'];

before(() => mkn.init());

function expected(format, values) {
  if (format === mkn.Format.char) return Array.from(new TextEncoder().encode(values));
  const { scale } = mkn.formatInfo(format); // values() gives a fixed-point format's raw integers
  return values.map((v) => (typeof v === 'bigint' ? v : Number(v) * scale));
}

test('random stores read back with their values, scrambled records with their key only', () => {
  const g = generator(1);
  for (let round = 0; round < 300; round++) {
    const { store, added } = randomStore(g, KEYS);
    const blob = store.toBlob({ key: g.int(2) ? KEYS[0] : null });
    const seen = new Set();
    for (const r of blob.records) {
      if (r.isFiller) continue;
      const want = [...added.values()].filter((x) => x.format === r.format && x.name === r.nameId && !seen.has(x));
      assert.ok(want.length > 0, `record ${r.nameId} of format ${r.format} was never added`);
      const entry = want[0];
      seen.add(entry);
      assert.equal(r.keyId, mkn.keyId(entry.key));
      if (entry.key) {
        if (mkn.keyId(KEYS[0]) !== mkn.keyId(KEYS[1])) {
          const other = KEYS.find((k) => k !== entry.key);
          assert.throws(() => r.values(other), mkn.ScrambledError);
        }
        if (!blob.key || mkn.keyId(blob.key) !== r.keyId) assert.throws(() => r.values(), mkn.ScrambledError);
      }
      assert.deepEqual(Array.from(r.values(entry.key)), expected(entry.format, entry.values));
    }
    assert.equal(seen.size, added.size, 'every record added is in the blob');
    blob.close();
    store.close();
  }
});

test('byte order: there and back with the key restores the bytes, and the swapped blob reads the same values', () => {
  const g = generator(2);
  for (let round = 0; round < 100; round++) {
    const { store } = randomStore(g, KEYS);
    const bytes = store.prepare();
    const swapped = mkn.swapByteOrder(bytes, KEYS[0]);
    assert.notDeepEqual(swapped.subarray(0, 4), bytes.subarray(0, 4));
    assert.deepEqual(mkn.swapByteOrder(swapped, KEYS[0]), bytes);
    const others = mkn.changeByteOrder(swapped.slice(), null);
    const blob = new mkn.Blob(bytes);
    assert.equal(others, blob.records.filter((r) => r.keyId !== 0).length, 'without a key every scrambled record is counted');
    blob.close();
    store.close();
  }
});

// Headers a C compiler reads otherwise than the table: the declaration C
// sees names the records (chosen by type name), the warnings say where, and
// the dump names the records alike.
test('names: the declaration C sees, chosen by type name, and the warnings', () => {
  const cases = [
    { text: 'typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;', names: { 1: 'A', 2: 'B', 3: null },
      warnings: [['dropped', 1, 'C is dropped: no comma follows it, so the table has no entry for it (C gives it 3)']] },
    { text: 'typedef enum { GAIN = 1, } ox_mkn_dnid;\n/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n',
      names: { 1: 'GAIN' },
      warnings: [['hidden', 2, 'this declaration of ox_mkn_dnid is inside a comment, which C does not see, so it names no record; the names come from the one at line 1']] },
    { text: 'typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;', enumName: 'my_names', names: { 1: 'A' }, warnings: [] },
    { text: 'typedef enum {A=1,} my_names; typedef enum {B=1,} ox_mkn_dnid;', names: { 1: 'B' }, warnings: [] },
  ];
  const store = new mkn.Store({ section1: 64, section2: 0 });
  store.add(mkn.Format.s16, 1, [1, -2, 300]);
  for (const c of cases) {
    const names = mkn.readNames(c.text, c.enumName ?? null);
    assert.deepEqual(names.warnings.map((w) => [w.kind, w.line, w.message]), c.warnings, c.text);
    for (const [id, name] of Object.entries(c.names)) assert.equal(names.name(Number(id)), name, c.text);
    const blob = store.toBlob({ names: c.text, enumName: c.enumName ?? null });
    assert.equal(blob.dump({ headerText: c.text, enumName: c.enumName ?? null }), `${c.names[1]} 1 -2 300\n`, c.text);
    assert.equal(blob.records[0].name, c.names[1], c.text);
    blob.close();
  }
  store.close();

  // 301 names: the count wraps, and says so.
  const wide = `typedef enum {\n${Array.from({ length: 301 }, (_, i) => `    E${i} = ${i},\n`).join('')}} ox_mkn_dnid;\n`;
  const names = mkn.readNames(wide);
  assert.equal(names.entries.length, 45);
  assert.deepEqual(names.warnings.map((w) => [w.kind, w.line, w.relatedLine]), [['wrapped', 47, 302]]);
  // No declaration C sees: no table, and the warnings through the callback.
  const seen = [];
  assert.equal(mkn.readNames('/* typedef enum { A = 1, } ox_mkn_dnid; */', null, (w) => seen.push([w.kind, w.line])), null);
  assert.deepEqual(seen, [['no_declaration', 0], ['hidden', 1]]);
});

test('names from header text name the records, and the dump uses them', () => {
  const header = 'typedef enum {\n  GAIN = 7, LE /* joined */ VEL,\n  HEX = 0x10, LOST\n} my_ids;\n';
  const names = mkn.readNames(header, 'my_ids');
  assert.deepEqual(names.entries.map((e) => [e.name, e.value, e.valueInText]), [['GAIN', 7, true], ['LEVEL', 8, false], ['HEX', 0, true]]);
  assert.equal(header.slice(names.entries[1].nameBegin, names.entries[1].nameEnd), 'LE /* joined */ VEL');
  assert.equal(mkn.readNames('no declaration here'), null);

  const store = new mkn.Store({ section1: 64, section2: 64 });
  store.add(mkn.Format.s16, 7, [1, -2, 300]).add(mkn.Format.f32, 8, [0.5, -1.25], { section: 2, key: KEYS[1] });
  const blob = store.toBlob({ names: header, enumName: 'my_ids' });
  assert.deepEqual(blob.records.map((r) => r.name), ['GAIN', 'HEX', 'LEVEL']); // the filler's id 0 is HEX's
  assert.equal(blob.dump({ headerText: header, enumName: 'my_ids' }), 'GAIN 1 -2 300\n');
  assert.equal(blob.dump({ headerText: header, enumName: 'my_ids', key: KEYS[1] }), 'GAIN 1 -2 300\nLEVEL 0.500000 -1.250000\n');
  assert.equal(blob.dump(), '7:  1 -2 300\n');
  assert.deepEqual(Array.from(blob.values('LEVEL', null, KEYS[1])), [0.5, -1.25]);
  assert.deepEqual(Array.from(blob.values(7, mkn.Format.s16, null, { asFloat: true })), [1, -2, 300]);
  blob.close();
  store.close();
});

test('store: replace, delete, no room, fixed point and 64-bit values, a store from bytes', () => {
  const store = new mkn.Store({ section1: 48 });
  store.add(mkn.Format.s16q16, 1, [1.5, -0.25]).add(mkn.Format.u64, 2, [2n ** 64n - 1n]);
  assert.throws(() => store.add(mkn.Format.u8, 3, new Uint8Array(40)), (e) => e instanceof mkn.NoRoomError && e.resultName === 'ox_mkn_no_room');
  assert.throws(() => store.delete(mkn.Format.u8, 3), mkn.BadArgumentError);
  const blob = store.toBlob();
  assert.deepEqual(Array.from(blob.values(1, null, null, { asFloat: true })), [1.5, -0.25]);
  assert.deepEqual(Array.from(blob.values(2)), [2n ** 64n - 1n]);
  store.delete(mkn.Format.u64, 2);
  assert.deepEqual(store.toBlob().records.map((r) => r.nameId), [1]);
  const copy = mkn.Store.fromBytes(blob.bytes);
  assert.deepEqual(copy.prepare({ section: 1 }), blob.bytes);
  copy.close();
  blob.close();
  store[Symbol.dispose ?? 'close']();
  assert.throws(() => store.prepare(), /closed/);
});

test('hostile bytes: only the package\'s own errors, whatever the bytes', () => {
  const g = generator(3);
  const { store } = randomStore(g, KEYS);
  const good = store.prepare();
  store.close();
  let accepted = 0;
  for (let round = 0; round < 3000; round++) {
    const bytes = round % 3 === 0 ? Uint8Array.from({ length: g.int(80) }, () => g.int(256)) : good.slice(0, good.length - g.int(4));
    for (let i = g.int(6); i > 0 && bytes.length; i--) bytes[g.int(bytes.length)] = g.int(256);
    try {
      const blob = new mkn.Blob(bytes, { verifyChecksum: g.int(2) === 0 });
      accepted++;
      for (const r of blob.records) {
        try {
          r.values(KEYS[0]);
        } catch (e) {
          assert.ok(e instanceof mkn.MknError, `values: ${e}`);
        }
      }
      blob.dump({ headerText: 'typedef enum { A = 1, } ox_mkn_dnid;', key: KEYS[0] });
      JSON.parse(blob.toJSON());
      assert.ok(mkn.diff(blob, bytes, { key: KEYS[0] }).equal, 'a blob is equal to its own bytes');
      mkn.diff(blob, good, { cap: g.int(4) });
      mkn.swapByteOrder(bytes, KEYS[0]);
      blob.close();
    } catch (e) {
      assert.ok(e instanceof mkn.MknError, `${e}`);
    }
    try {
      mkn.diff(good, bytes);
    } catch (e) {
      assert.ok(e instanceof mkn.BadDataError, `diff: ${e}`);
    }
  }
  assert.ok(accepted > 0);
  assert.throws(() => new mkn.Blob(new Uint8Array(10)), (e) => e instanceof mkn.BadDataError && e.resultName === 'ox_mkn_bad_data');
});

test('100,000 blobs and stores opened and closed leave the module memory as it was', () => {
  const { store } = randomStore(generator(4), KEYS);
  const bytes = store.prepare();
  store.close();
  for (let i = 0; i < 1000; i++) new mkn.Blob(bytes).close(); // the allocator's first growth
  const before = mkn.moduleMemorySize();
  for (let i = 0; i < 100_000; i++) {
    const blob = new mkn.Blob(bytes);
    if (blob.records.length) blob.records[0].payload();
    blob.close();
    if (i % 10 === 0) new mkn.Store({ section1: 256 }).close();
  }
  assert.equal(mkn.moduleMemorySize(), before);
});

test('toJSON and diff: the document holds the blob\'s records, a changed copy reports each change, memory stays as it was', () => {
  const header = 'typedef enum { GAIN = 7, LEVEL = 8, } ids;';
  const store = new mkn.Store({ section1: 96, section2: 48 });
  store.add(mkn.Format.s16, 7, [1, -2, 300]).add(mkn.Format.char, 9, 'on "A"\n').add(mkn.Format.f32, 8, [0.5, -1.25], { section: 2, key: KEYS[1] });
  const blob = store.toBlob({ names: header, enumName: 'ids', key: KEYS[1] });
  const doc = JSON.parse(blob.toJSON());
  const formatName = (f) => Object.keys(mkn.Format).find((k) => mkn.Format[k] === f);
  assert.deepEqual([...doc.section1.records, ...doc.section2.records].map((r) => [r.offset, r.format, r.name ?? null, r.values]),
    blob.records.filter((r) => !r.isFiller).map((r) => [r.offset, formatName(r.format), r.name,
      r.format === mkn.Format.char ? 'on "A"\n' : Array.from(r.values())]));
  assert.equal(JSON.stringify({ blob }), JSON.stringify({ blob: blob.toJSON() }), 'JSON.stringify takes the document as a string');

  store.delete(mkn.Format.s16, 7).add(mkn.Format.s16, 7, [1, -3, 300, 4]).add(mkn.Format.char, 9, 'off')
    .add(mkn.Format.f32, 8, [0.5, 2], { section: 2, key: KEYS[1] }).add(mkn.Format.u8, 5, [1]);
  const changed = store.prepare();
  assert.deepEqual(mkn.diff(blob, blob.bytes), { equal: true, header: [], records: [] });
  const withKey = mkn.diff(blob, changed, { key: KEYS[1] });
  assert.deepEqual(withKey.header.map((h) => h.field), ['checksum']);
  assert.deepEqual(withKey.records.map((r) => [r.change, r.format, r.nameId, r.compared ?? null]), [
    ['changed', mkn.Format.s16, 7, 'values'],
    ['changed', mkn.Format.char, 9, 'text'],
    ['changed', 0, 0, 'values'],
    ['changed', mkn.Format.f32, 8, 'values'],
    ['added', mkn.Format.u8, 5, null],
  ]);
  const [s16, text, , f32] = withKey.records;
  assert.deepEqual(s16.differences, [{ index: 1, old: -2, new: -3 }, { index: 3, old: null, new: 4 }]);
  assert.equal(new TextDecoder().decode(text.text.old), 'on "A"\n');
  assert.equal(new TextDecoder().decode(text.text.new), 'off');
  assert.deepEqual(f32.differences, [{ index: 1, old: -1.25, new: 2 }]);
  assert.equal(mkn.diff(blob, changed).records[3].compared, 'stored bytes');
  assert.equal(mkn.diff(blob, changed, { key: KEYS[1], cap: 1 }).records[0].more, 1);
  assert.ok(mkn.diffText(withKey).includes('\n  "on \\"A\\"\\x0a" -> "off"\n'), mkn.diffText(withKey));
  // The same text from the blobs themselves, and with the records named;
  // a text with spaces keeps them.
  assert.equal(mkn.diffText(blob, changed, { key: KEYS[1] }), mkn.diffText(withKey));
  const named = mkn.diffText(blob, changed, { key: KEYS[1], names: header, enumName: 'ids' });
  assert.ok(named.startsWith(`header checksum: 0x${withKey.header[0].old.toString(16).padStart(8, '0')} -> `), named);
  assert.ok(named.includes('\nchanged: s16 name 7 "GAIN" (3 elements -> 4, 14 -> 16 bytes)\n  [1] -2 -> -3\n  [3] - -> 4\n'), named);
  assert.ok(named.includes('\nchanged: f32 name 8 "LEVEL"\n  [1] -1.25 -> 2\n'), named);
  assert.equal(mkn.diffText(blob, changed, { key: KEYS[1], names: mkn.readNames(header, 'ids') }), named);
  const labels = ['left channel', 'right channel'].map((t) => new mkn.Store({ section1: 64 }).add(mkn.Format.char, 3, t).prepare());
  assert.ok(mkn.diffText(labels[0], labels[1]).endsWith('\n  "left channel" -> "right channel"\n'), mkn.diffText(labels[0], labels[1]));
  assert.equal(mkn.diffText(blob, blob.bytes), '');
  assert.throws(() => mkn.diffText(JSON.parse(JSON.stringify(withKey))), TypeError);
  assert.throws(() => mkn.diffText(blob, blob.bytes.subarray(0, 30)), mkn.BadDataError);

  for (let i = 0; i < 200; i++) { blob.toJSON(); mkn.diff(blob, changed); } // the allocator's first growth
  const before = mkn.moduleMemorySize();
  for (let i = 0; i < 5000; i++) { blob.toJSON(); mkn.diff(blob, changed, { key: KEYS[1] }); mkn.diffText(blob, changed, { names: header }); }
  assert.equal(mkn.moduleMemorySize(), before);
  blob.close();
  store.close();
  assert.throws(() => blob.toJSON(), /closed/);
  assert.throws(() => mkn.diff(blob, changed), /closed/);
});

test('errors carry the library\'s result name; a closed blob refuses reads', () => {
  assert.equal(mkn.resultName(8), 'ox_mkn_bad_data');
  assert.equal(mkn.libraryVersion().text.split('.').length, 3);
  const store = new mkn.Store({ section1: 64 });
  store.add(mkn.Format.u8, 1, [1, 2, 3], { key: KEYS[0] });
  const blob = store.toBlob();
  blob.close();
  blob.close();
  assert.throws(() => blob.records[0].values(KEYS[0]), /closed/);
  store.close();
  assert.throws(() => store.prepare(), /closed/);
});

test('findBlobs: random blobs in random bytes, in either byte order, found where they were put', () => {
  const g = generator(5);
  for (let round = 0; round < 40; round++) {
    const parts = [];
    const placed = [];
    let at = 0;
    for (let i = 1 + g.int(5); i > 0; i--) {
      const noise = Uint8Array.from({ length: g.int(100) }, () => g.int(256));
      parts.push(noise);
      at += noise.length;
      const { store } = randomStore(g, KEYS);
      let bytes = store.prepare();
      store.close();
      const opposite = g.int(2) === 1;
      if (opposite) bytes = mkn.swapByteOrder(bytes);
      const blob = new mkn.Blob(opposite ? mkn.swapByteOrder(bytes) : bytes);
      placed.push({ offset: at, size: bytes.length, recordCount: blob.length, byteOrder: opposite ? 'opposite' : 'host' });
      blob.close();
      parts.push(bytes);
      at += bytes.length;
    }
    const all = new Uint8Array(at);
    let o = 0;
    for (const p of parts) { all.set(p, o); o += p.length; }
    const found = mkn.findBlobs(all);
    for (const want of placed) {
      const hit = found.find((f) => f.offset === want.offset);
      assert.ok(hit, `the blob at ${want.offset} is found`);
      assert.deepEqual({ ...hit, checksumRule: undefined }, { ...want, checksumRule: undefined });
      assert.ok(hit.checksumRule & 1, 'a prepared blob holds the byte sum');
    }
  }
  assert.deepEqual(mkn.findBlobs(new Uint8Array(0)), []);
});

test('Store.add encodes through the library: what it refuses, with which code, and nothing stored', () => {
  const store = new mkn.Store({ section1: 256 });
  const cases = [
    [mkn.Format.s16, 1, [40000], {}, mkn.BadDataError, /value 40000 is out of range for s16/],
    [mkn.Format.u8, 1, [300], {}, mkn.BadDataError, /out of range for u8/],
    [mkn.Format.u8, 1, [-1], {}, mkn.BadDataError, /out of range for u8/],
    [mkn.Format.s32, 1, [NaN], {}, mkn.BadDataError, /not a number/],
    [mkn.Format.s16, 1, [2.5], {}, mkn.BadDataError, /not an integer/],
    [mkn.Format.u64, 1, [2n ** 64n], {}, mkn.BadDataError, /out of range/],
    [mkn.Format.s8q8, 1, [128], {}, mkn.BadDataError, /out of range for s8q8/],
    [mkn.Format.f32, 1, [1e39], {}, mkn.BadDataError, /out of range for f32/],
    [mkn.Format.s16, 1, 'ab', {}, mkn.BadDataError, /takes numbers, not a string/],
    [mkn.Format.s16, 1, ['1'], {}, TypeError, /not a number/],
    [mkn.Format.u8, 70000, [1], {}, mkn.BadArgumentError, /name id is 70000/],
    [mkn.Format.u8, 1, [1], { section: 3 }, mkn.BadArgumentError, /section is 1 or 2/],
    [256, 1, [1], {}, mkn.BadArgumentError, /format is 256/],
  ];
  for (const [format, name, values, options, Class, words] of cases) {
    assert.throws(() => store.add(format, name, values, options), (e) => e instanceof Class && words.test(e.message),
      `${format} ${name} ${String(values)}`);
  }
  assert.equal(store.toBlob().records.length, 0);
  assert.throws(() => new mkn.Store({ section1: 2 ** 32 }), mkn.BadArgumentError);
  assert.throws(() => new mkn.Store({ section2: -1 }), mkn.BadArgumentError);
  assert.throws(() => new mkn.Store({ flags: 1.5 }), mkn.BadArgumentError);
  store.close();
});

test('Store.add takes fixed-point values as real numbers, rounded by the library with a warning or refused', () => {
  const store = new mkn.Store({ section1: 256 });
  store.add(mkn.Format.s16q16, 1, [0.5, 1.5, -0.25]);
  store.add(mkn.Format.s16q16, 2, [0.5 / 65536, -0.5 / 65536, 0.49999999999999994 / 65536]); // halves away from zero
  store.add(mkn.Format.s8q8, 3, [-128, 127.99609375, 0.0019531249999999998]);
  store.add(mkn.Format.u8q8, 4, new Uint16Array([65535])); // its own element type: raw
  assert.deepEqual(store.warnings, [
    'value 0.00000762939453125 cannot be held exactly by s16q16: it is stored as 0.0000152587890625',
    'value -0.00000762939453125 cannot be held exactly by s16q16: it is stored as -0.0000152587890625',
    `value ${0.49999999999999994 / 65536} cannot be held exactly by s16q16: it is stored as 0`,
    'value 0.0019531249999999998 cannot be held exactly by s8q8: it is stored as 0',
  ]);
  assert.throws(() => store.add(mkn.Format.s16q16, 5, [0.1], { exact: true }),
    (e) => e instanceof mkn.BadDataError && /0\.1 cannot be held exactly by s16q16: it is stored as 0\.100006103515625/.test(e.message));
  const blob = store.toBlob();
  assert.deepEqual(Array.from(blob.values(1)), [32768, 98304, -16384]);
  assert.deepEqual(Array.from(blob.values(2)), [1, -1, 0]);
  assert.deepEqual(Array.from(blob.values(3)), [-32768, 32767, 0]);
  assert.deepEqual(Array.from(blob.values(4, null, null, { asFloat: true })), [255.99609375]);
  assert.equal(blob.find(5), null);
  blob.close();
  store.close();
});

test('formats come from the library\'s table; a scrambled record is refused with the keyed read\'s code', () => {
  for (let f = 0; f < 256; f++) {
    const info = mkn.formatInfo(f);
    assert.equal(info.elementSize, mkn.elementSize(f));
    assert.equal(info.type.BYTES_PER_ELEMENT, info.elementSize);
    assert.equal(mkn.formatByName(info.name), f);
  }
  assert.equal(mkn.formatName(20), '20');
  for (const [name, id] of Object.entries(mkn.Format)) assert.equal(mkn.formatName(id), name); // the constants spell the table's names
  assert.equal(mkn.formatInfo(mkn.Format.u8q8).scale, 256);
  assert.equal(mkn.formatByName('format_20'), null);
  const store = new mkn.Store({ section1: 64 });
  store.add(mkn.Format.u8, 1, [1, 2], { key: KEYS[0] });
  const blob = store.toBlob();
  assert.throws(() => blob.records[0].values(), (e) => e instanceof mkn.ScrambledError && e.code === mkn.Result.needsKey &&
    e.resultName === 'ox_mkn_needs_key');
  assert.throws(() => blob.records[0].values(KEYS[1]), (e) => e instanceof mkn.ScrambledError && e.code === mkn.Result.wrongKey);
  assert.deepEqual(Array.from(blob.records[0].values(KEYS[0])), [1, 2]);
  blob.close();
  store.close();
});

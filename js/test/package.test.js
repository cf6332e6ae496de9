// The package as a JavaScript user holds it: the bytes and keys a function
// is given stay the caller's (a Buffer as much as a Uint8Array), and an
// object used after close() throws the package's own error.
import assert from 'node:assert/strict';
import { test, before } from 'node:test';
import * as mkn from '../index.js';

const KEY = '000102030405060708090a0b0c0d0e0f';

before(() => mkn.init());

// A blob with a plain record, a scrambled one and a section-2 record.
function sample() {
  const store = new mkn.Store({ section1: 128, section2: 64 });
  store.add(mkn.Format.s16, 1, [1, -2, 300]);
  store.add(mkn.Format.u32, 2, [7, 8], { key: KEY });
  store.add(mkn.Format.f32, 3, [0.5], { section: 2 });
  const bytes = store.prepare();
  store.close();
  return bytes;
}

// A Node Buffer over the blob at an offset inside a larger ArrayBuffer, as
// readFileSync and pooled Buffers give them: slice() on it is a view.
function bufferOf(bytes) {
  const room = Buffer.alloc(bytes.length + 16);
  room.set(bytes, 8);
  return room.subarray(8, 8 + bytes.length);
}

test('every function that takes bytes leaves them as they were and keeps none of them', () => {
  const host = sample();
  const opposite = mkn.swapByteOrder(host, KEY);
  // Each call, then what it must still give once the caller has zeroed the bytes it passed.
  const cases = [
    ['swapByteOrder', host, (b) => mkn.swapByteOrder(b, KEY), (out) => assert.deepEqual(out, opposite)],
    ['Blob', host, (b) => new mkn.Blob(b, { key: KEY }), (blob) => {
      assert.deepEqual(Array.from(blob.values(1)), [1, -2, 300]);
      assert.deepEqual(Array.from(blob.values(2)), [7, 8]);
      assert.deepEqual(blob.toBytes(), host);
    }],
    ['Blob in the opposite order', opposite, (b) => new mkn.Blob(b, { key: KEY }), (blob) => {
      assert.deepEqual(Array.from(blob.values(1)), [1, -2, 300]);
      assert.match(blob.toJSON(), /"values": \[\s*7,\s*8\s*\]/);
    }],
    ['openBytes', opposite, (b) => mkn.openBytes(b, KEY), (o) => assert.deepEqual(o.bytes, host)],
    ['Store.fromBytes', host, (b) => mkn.Store.fromBytes(b), (s) => assert.deepEqual(Array.from(new mkn.Blob(s.prepare()).values(1)), [1, -2, 300])],
    ['inspect', host, (b) => mkn.inspect(b), (i) => assert.equal(i.problem, 0)],
    ['findBlobs', host, (b) => mkn.findBlobs(b), (found) => assert.deepEqual(found.map((f) => f.offset), [0])],
    ['diff', host, (b) => mkn.diff(b, host), (report) => assert.equal(report.equal, true)],
  ];
  for (const [name, bytes, call, check] of cases) {
    for (const given of [bufferOf(bytes), bytes.slice()]) {
      const before = given.slice ? Uint8Array.prototype.slice.call(given) : given;
      const out = call(given);
      assert.deepEqual(Uint8Array.from(given), Uint8Array.from(before), `${name} changed the bytes given`);
      given.fill(0);
      check(out);
    }
  }
});

test('a Blob owns its bytes and its key: writes to what it gave or was given change nothing', () => {
  const key = mkn.keyBytes(KEY);
  const blob = new mkn.Blob(bufferOf(sample()), { key });
  key.fill(0);
  blob.bytes.fill(0);
  blob.toBytes().fill(0);
  blob.records[0].stored.fill(0);
  assert.deepEqual(Array.from(blob.values(1)), [1, -2, 300]);
  assert.deepEqual(Array.from(blob.values(2)), [7, 8]);
  blob.close();
});

test('changeByteOrderInPlace rewrites the caller\'s bytes, as its name says, and changeByteOrder is the same function', () => {
  const host = sample();
  const given = bufferOf(host);
  assert.equal(mkn.changeByteOrder, mkn.changeByteOrderInPlace);
  mkn.changeByteOrderInPlace(given);
  assert.deepEqual(Uint8Array.from(given), mkn.swapByteOrder(host));
  mkn.changeByteOrderInPlace(given);
  assert.deepEqual(Uint8Array.from(given), host);
});

test('every use of a closed Blob, its records or a closed Store throws a ClosedError, an MknError', () => {
  const blob = new mkn.Blob(sample(), { key: KEY });
  const record = blob.records[0];
  blob.close();
  blob.close(); // twice is fine
  const store = new mkn.Store({ section1: 64 });
  store.close();
  const uses = {
    'blob.records': () => blob.records,
    'blob.length': () => blob.length,
    'blob.bytes': () => blob.bytes,
    'blob.header': () => blob.header,
    'blob.find': () => blob.find(1),
    'blob.values': () => blob.values(1),
    'blob iterated': () => [...blob],
    'blob.toBytes': () => blob.toBytes(),
    'blob.dump': () => blob.dump(),
    'blob.toJSON': () => blob.toJSON(),
    'diff of a closed blob': () => mkn.diff(blob, sample()),
    'diffText of a closed blob': () => mkn.diffText(sample(), blob),
    'record.stored': () => record.stored,
    'record.payload': () => record.payload(),
    'record.values': () => record.values(),
    'store.add': () => store.add(mkn.Format.u8, 1, [1]),
    'store.delete': () => store.delete(mkn.Format.u8, 1),
    'store.prepare': () => store.prepare(),
    'store.prepareDescribed': () => store.prepareDescribed(),
    'store.toBlob': () => store.toBlob(),
  };
  for (const [what, use] of Object.entries(uses)) {
    assert.throws(use, (e) => e instanceof mkn.ClosedError && e instanceof mkn.MknError && e.code === mkn.Result.badArgument
      && /closed/.test(e.message), what);
  }
  store.close();
});

test('arrays() gives what values() gives record by record, for random stores, plain records only', async () => {
  const { generator, randomStore } = await import('./random.js');
  const g = generator(7);
  for (let round = 0; round < 100; round++) {
    const { store } = randomStore(g, [KEY]);
    const blob = store.toBlob();
    for (const asFloat of [false, true]) {
      const seen = new Set();
      const groups = (() => {
        try {
          return blob.arrays({ asFloat });
        } catch (e) {
          assert.ok(asFloat && e instanceof TypeError, e.message); // a char record has no numbers
          return null;
        }
      })();
      if (!groups) continue;
      for (const group of groups) {
        assert.equal(group.values.length, group.index.length * group.count);
        group.index.forEach((i, row) => {
          const r = blob.records[i];
          seen.add(i);
          assert.equal(r.format, group.format);
          assert.equal(r.offset, group.offset[row]);
          assert.equal(r.nameId, group.nameId[row]);
          assert.deepEqual(group.values.subarray(row * group.count, (row + 1) * group.count), r.values(null, { asFloat }));
        });
      }
      blob.records.forEach((r, i) => assert.equal(seen.has(i), r.keyId === 0, `record ${i} (key id ${r.keyId})`));
    }
    blob.close();
    store.close();
  }
});

test('values() and arrays() are copies of their own: writing them changes neither the blob nor each other', () => {
  const blob = new mkn.Blob(sample(), { key: KEY });
  for (const r of blob.records) {
    const v = r.values();
    assert.equal(v.buffer.byteLength, v.byteLength, 'values() keeps no more than its elements');
    v.fill(0);
  }
  for (const group of blob.arrays()) group.values.fill(0);
  assert.deepEqual(Array.from(blob.values(1)), [1, -2, 300]);
  assert.deepEqual(Array.from(blob.values(2)), [7, 8]);
  assert.deepEqual(Array.from(blob.arrays()[0].values), [1, -2, 300]);
  blob.close();
});

test('1 MiB blobs and stores opened and closed again and again reuse the memory they freed', () => {
  // A 1 MiB blob: section 1 of one store filled with 4 KiB records.
  const store = new mkn.Store({ section1: 1 << 20 });
  const row = new Uint32Array(1022).map((_, i) => i);
  for (let name = 1; store.prepare({ section: 1 }).length + 4096 <= (1 << 20); name++) store.add(mkn.Format.u32, name, row);
  const bytes = store.prepare({ section: 1 });
  store.close();
  assert.ok(bytes.length > (1 << 20) - 4096);
  const cycle = (i) => {
    const blob = new mkn.Blob(bytes);
    blob.records[i % blob.length].values();
    if (i % 3 === 0) blob.arrays();
    blob.close();
    if (i % 10 === 0) mkn.Store.fromBytes(bytes).close();
  };
  for (let i = 0; i < 20; i++) cycle(i); // the allocator's first growth
  const before = mkn.moduleMemorySize();
  // Enough cycles that a leak of even one small allocation a cycle crosses a 64 KiB page.
  for (let i = 0; i < 10_000; i++) cycle(i);
  assert.equal(mkn.moduleMemorySize(), before);
});

// Blobs found in a stream (scanBlobs, findBlobsIn) against the same bytes
// found whole (findBlobs): random bytes with blobs inside, nested and
// overlapping, cut into chunks of random sizes and read through small
// windows; Node streams, web streams and files; memory bounded by the window.
import assert from 'node:assert/strict';
import { test, before } from 'node:test';
import { Readable } from 'node:stream';
import * as mkn from '../index.js';
import { generator, randomStore } from './random.js';

before(() => mkn.init());

// Random bytes holding blobs: some in the opposite byte order, one inside
// another's record, one cut short.
function haystack(g) {
  const parts = [];
  for (let i = 0; i < 6; i++) {
    parts.push(Uint8Array.from({ length: g.int(300) }, () => g.int(256)));
    const { store } = randomStore(g, ['000102030405060708090a0b0c0d0e0f']);
    let blob = store.prepare();
    store.close();
    if (g.int(3) === 0) blob = mkn.swapByteOrder(blob);
    if (g.int(4) === 0) {
      // A blob inside a record of another.
      const outer = new mkn.Store({ section1: blob.length + 64 });
      outer.add(mkn.Format.u8, 9, blob);
      blob = outer.prepare();
      outer.close();
    }
    parts.push(g.int(5) === 0 ? blob.subarray(0, blob.length - 1 - g.int(8)) : blob);
  }
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}

function* cut(g, bytes) {
  for (let at = 0; at < bytes.length;) {
    const n = Math.min(bytes.length - at, 1 + g.int(g.int(2) ? 40 : 3000));
    yield bytes.subarray(at, at + n);
    at += n;
  }
}

test('a stream read window by window gives the blobs the whole bytes give', async () => {
  const g = generator(11);
  for (let round = 0; round < 40; round++) {
    const bytes = haystack(g);
    const whole = mkn.findBlobs(bytes);
    assert.ok(round > 0 || whole.length > 0);
    for (const windowSize of [64, 100, 4096, 1 << 20]) {
      const found = await mkn.findBlobsIn(cut(g, bytes), { windowSize, length: g.int(2) ? bytes.length : null });
      assert.deepEqual(found, whole, `round ${round}, window ${windowSize}`);
    }
  }
});

test('Node streams, web streams, files and async generators are all sources', async () => {
  const g = generator(12);
  const bytes = haystack(g);
  const whole = mkn.findBlobs(bytes);
  const sources = {
    'a Node Readable': () => Readable.from(cut(g, Buffer.from(bytes))),
    'a ReadableStream': () => new ReadableStream({ start(c) { for (const chunk of cut(g, bytes)) c.enqueue(chunk.slice()); c.close(); } }),
    'a File': () => new File([bytes], 'blobs.bin'),
    'an async generator': () => (async function* () { yield* cut(g, bytes); })(),
    'an array of chunks': () => [...cut(g, bytes)],
  };
  for (const [what, make] of Object.entries(sources)) {
    assert.deepEqual(await mkn.findBlobsIn(make(), { windowSize: 256 }), whole, what);
  }
  await assert.rejects(mkn.findBlobsIn(42), TypeError);
});

test('scanning 64 MiB of a stream keeps module memory within the window and its candidates', async () => {
  const g = generator(13);
  const blob = haystack(g);
  const expect = mkn.findBlobs(blob).length;
  const before = mkn.moduleMemorySize();
  async function* stream() {
    const chunk = new Uint8Array(1 << 16);
    for (let i = 0; i < 1024; i++) {
      // Random noise with the magic word planted now and then, and the blobs in the middle.
      for (let k = 0; k < chunk.length; k += 4) chunk[k] = g.int(256);
      yield chunk;
      if (i === 512) yield blob;
    }
  }
  let count = 0;
  for await (const b of mkn.scanBlobs(stream(), { windowSize: 1 << 20 })) count += b.offset >= 513 << 16 ? 1 : 0;
  assert.ok(count >= expect, `${count} of the ${expect} blobs planted`);
  assert.ok(mkn.moduleMemorySize() - before <= 32 << 20, `module memory grew by ${mkn.moduleMemorySize() - before} bytes`);
});

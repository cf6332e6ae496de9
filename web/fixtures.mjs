// Blobs written byte by byte for the inspector's tests and its benchmark,
// where a store would take long to build them (a million records): the
// 24-byte header, records that tile the area after it, and the byte-sum
// checksum a store writes.
export const MAGIC = 0x544e4b4d;

// records: [{ format, nameId, keyId = 0, payload: Uint8Array }].
export function rawBlob(records) {
  const size = 24 + records.reduce((n, r) => n + 8 + r.payload.length, 0);
  const bytes = new Uint8Array(size);
  const d = new DataView(bytes.buffer);
  d.setUint32(0, MAGIC, true);
  d.setUint32(4, size, true);
  d.setUint32(8, 0x13091302, true);
  d.setUint32(12, 0x14012702, true);
  let at = 24;
  for (const r of records) {
    d.setUint32(at, 8 + r.payload.length, true);
    d.setUint8(at + 4, r.format);
    d.setUint8(at + 5, r.keyId ?? 0);
    d.setUint16(at + 6, r.nameId, true);
    bytes.set(r.payload, at + 8);
    at += 8 + r.payload.length;
  }
  let sum = 0;
  for (let i = 24; i < size; i++) sum = (sum + bytes[i]) >>> 0;
  d.setUint32(20, sum, true);
  return bytes;
}

// n records of one s16 value each: names 1, 2, ... over the formats s16
// and u16, so that up to 131,070 records have distinct (format, name) pairs
// and a store could hold them; past that the 16-bit name ids wrap, the
// pairs repeat and the library finds no reading of two sections.
export function manyRecords(n) {
  const records = [];
  for (let i = 0; i < n; i++) {
    const payload = new Uint8Array([i & 0xff, (i >> 8) & 0x7f]);
    records.push({ format: i % 2 ? 4 : 3, nameId: 1 + (i >> 1), payload });
  }
  return rawBlob(records);
}

// One f32 record of n elements: a sine with NaN, Infinity and -Infinity
// among them when `odd` is set.
export function longRecord(n, nameId = 9, odd = false) {
  const values = new Float32Array(n);
  for (let i = 0; i < n; i++) values[i] = Math.sin(i / 1000) * 100;
  if (odd) [values[1], values[2], values[n - 1]] = [NaN, Infinity, -Infinity];
  return rawBlob([{ format: 14, nameId, payload: new Uint8Array(values.buffer) }]);
}

// The differential test's reader of the npm package under Node: one
// document per case of CORPUS/cases.tsv, as README.md describes, into
// OUT.jsonl.
//
//     node read_node.mjs CORPUS OUT.jsonl MODULE.wasm    (the package: js/index.js of this tree)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import * as mkn from '../../js/index.js';

const [corpus, outPath, wasm] = process.argv.slice(2);
if (!wasm) {
  console.error('usage: node read_node.mjs CORPUS OUT.jsonl MODULE.wasm');
  process.exit(2);
}
await mkn.init(readFileSync(wasm));

const file = (name) => readFileSync(join(corpus, name));
const keyOf = (which) => (which ? readFileSync(join(corpus, `${which}.key`), 'utf8').trim() : null);
const FORMAT_NAMES = Object.fromEntries(Object.entries(mkn.Format).map(([name, id]) => [id, name]));
const HEX = { 14: 8, 15: 16 };
const VIEW = { 1: 'getInt8', 2: 'getUint8', 3: 'getInt16', 4: 'getUint16', 5: 'getInt32', 6: 'getUint32',
  7: 'getBigInt64', 8: 'getBigUint64', 14: 'getUint32', 15: 'getBigUint64', 16: 'getUint32', 17: 'getInt32',
  18: 'getUint16', 19: 'getInt16' };
const SIZE = { 1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 8, 8: 8, 14: 4, 15: 8, 16: 4, 17: 4, 18: 2, 19: 2 };
const LITTLE = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The normal form of a record's whole elements (README.md), from the bytes
// of the values the package decoded.
function normalValues(format, bytes) {
  if (format === 9) return [Buffer.from(bytes).toString('hex')];
  const size = SIZE[format] ?? 1;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = [];
  for (let at = 0; at + size <= bytes.length; at += size) {
    const v = view[VIEW[format] ?? 'getUint8'](at, LITTLE);
    out.push(HEX[format] ? `0x${v.toString(16).padStart(HEX[format], '0')}` : String(v));
  }
  return out;
}

function recordDoc(r, key) {
  const doc = { offset: r.offset, size: r.size, format: r.format, key_id: r.keyId, name_id: r.nameId,
    filler: r.isFiller, name: r.name };
  if (r.section !== undefined) doc.section = r.section;
  if (FORMAT_NAMES[r.format] !== undefined) doc.format_name = FORMAT_NAMES[r.format];
  try {
    const values = r.values(key);
    doc.values = normalValues(r.format, new Uint8Array(values.buffer, values.byteOffset, values.byteLength));
    doc.read = 'ok';
  } catch (e) {
    if (!(e instanceof mkn.ScrambledError)) throw e;
    doc.values = null;
    doc.read = { 128: 'needs_key', 256: 'wrong_key' }[e.code] ?? (key === null ? 'needs_key' : 'wrong_key');
  }
  return doc;
}

function blobDoc(c) {
  const doc = { case: c.id };
  const key = keyOf(c.key);
  let warnings = null;
  const names = c.names ? mkn.readNames(file(c.names).toString('utf8'), c.enum, (w) => { (warnings ??= []).push(w); }) : null;
  if (c.names && (names?.warnings !== undefined || warnings)) {
    // The package reports them (a table's warnings, or through the callback when there is no table).
    const all = warnings ?? [];
    doc.warnings = all.map((w) => ({ line: w.line, text: w.message }));
    doc.warning_kinds = all.map((w) => w.kind);
  }
  let blob;
  try {
    blob = new mkn.Blob(file(c.file), { names, key });
  } catch (e) {
    if (!(e instanceof mkn.BadDataError)) throw e;
    return { ...doc, verdict: 'invalid', problem: e.detail ?? null };
  }
  doc.verdict = 'valid';
  doc.problem = null;
  if (blob.byteOrder !== undefined) doc.byte_order = blob.byteOrder;
  doc.records = blob.records.map((r) => recordDoc(r, key));
  blob.close();
  return doc;
}

// A real element of a diff: the hex of its double's bits; a NaN or an
// infinity by name.
function real(x) {
  if (Number.isNaN(x)) return 'nan';
  if (!Number.isFinite(x)) return x < 0 ? '-inf' : 'inf';
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  return `0x${view.getBigUint64(0).toString(16).padStart(16, '0')}`;
}
const REAL_FORMATS = [14, 15, 16, 17, 18, 19];

// The package's report in the normal form of README.md.
function normalDiff(report) {
  const records = report.records.map((r) => {
    const x = { change: r.change, format: r.format, name_id: r.nameId, occurrence: r.occurrence };
    for (const side of ['old', 'new']) {
      if (r[side]) x[side] = { offset: r[side].offset, size: r[side].size, key_id: r[side].keyId, elements: r[side].elements };
    }
    if (r.change === 'changed') {
      x.compared = r.compared;
      if (r.text) {
        x.text = { old: new TextDecoder().decode(r.text.old), new: new TextDecoder().decode(r.text.new) };
      } else {
        const isReal = REAL_FORMATS.includes(r.format) && r.compared === 'values';
        x.differences = r.differences.map((d) => ({ index: d.index,
          old: d.old === null ? null : isReal ? real(d.old) : String(d.old),
          new: d.new === null ? null : isReal ? real(d.new) : String(d.new) }));
        x.more = r.more;
      }
      x.tail_differs = r.tailDiffers;
    }
    return x;
  });
  return { equal: report.equal, header: report.header, records };
}

function diffDoc(c) {
  const doc = { case: c.id };
  try {
    doc.diff = normalDiff(mkn.diff(file(c.file), file(c.file2), { key: keyOf(c.key) }));
  } catch (e) {
    if (!(e instanceof mkn.MknError)) throw e;
    Object.assign(doc, { diff: { trouble: true }, diff_problem: e.detail ?? e.message });
  }
  // diffText(before, after, options) writes the library's text, with names;
  // a package without it has diffText(report) alone.
  try {
    doc.diff_text = mkn.diffText.length >= 2
      ? mkn.diffText(file(c.file), file(c.file2), { key: keyOf(c.key), names: c.names ? file(c.names).toString('utf8') : null })
      : mkn.diffText(mkn.diff(file(c.file), file(c.file2), { key: keyOf(c.key) }));
  } catch (e) {
    if (!(e instanceof mkn.MknError)) throw e;
  }
  return doc;
}

// A store filled by the package's Store and read from its prepare().
function storeDoc(c) {
  const [first, ...rest] = readFileSync(join(corpus, c.file), 'utf8').trim().split('\n');
  const [section1, section2, section] = first.split(' ').map(Number);
  const store = new mkn.Store({ section1, section2 });
  for (const line of rest) {
    const [sec, format, name, which, hex] = line.split(' ');
    const payload = hex === '-' ? new Uint8Array(0) : Uint8Array.from(Buffer.from(hex, 'hex'));
    store.add(Number(format), Number(name), Number(format) === 9 ? payload : Array.from(payload),
      { section: Number(sec), key: keyOf(which === '-' ? null : which) });
  }
  const key = keyOf('right');
  // toBlob(): both sections, described by the store; it has no way to
  // section 1 alone, whose blob is read from its bytes.
  const blob = section === 2 ? store.toBlob({ key }) : new mkn.Blob(store.prepare({ section }), { key });
  store.close();
  const doc = { case: c.id, verdict: 'valid', problem: null, records: blob.records.map((r) => recordDoc(r, key)) };
  if (blob.byteOrder !== undefined) doc.byte_order = blob.byteOrder;
  blob.close();
  return doc;
}

const lines = [];
for (const line of readFileSync(join(corpus, 'cases.tsv'), 'utf8').split('\n')) {
  if (!line || line.startsWith('#')) continue;
  const [id, kind, file1, file2, key, names, enumName] = line.split('\t').map((x) => (x === '-' ? null : x));
  const c = { id, kind, file: file1, file2, key, names, enum: enumName };
  const doc = kind === 'blob' ? blobDoc(c) : kind === 'store' ? storeDoc(c) : diffDoc(c);
  lines.push(JSON.stringify(doc));
}
writeFileSync(outPath, lines.join('\n') + '\n');

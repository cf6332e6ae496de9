// The package against the native tool on the same bytes: random stores
// built here, written to files, and read by `mknt json` and `mknt dump` of
// the native build ($MKNT): the same records with the same values, the same
// JSON document and the same dump from the module as from the native
// library, and pairs of them compared by diff() as `mknt diff` prints.
// Skipped without $MKNT (the wasm stage sets it).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test, before, after } from 'node:test';
import * as mkn from '../index.js';
import { generator, randomStore } from './random.js';

const MKNT = process.env.MKNT;
const KEY = '00112233445566778899aabbccddeeff';
const NAMES = `typedef enum {\n${Array.from({ length: 40 }, (_, i) => `  NAME_${i + 1} = ${i + 1},`).join('\n')}\n} ox_mkn_dnid;\n`;
let dir;

before(async () => {
  await mkn.init();
  if (MKNT) dir = mkdtempSync(join(tmpdir(), 'ox-mkn-'));
});
after(() => dir && rmSync(dir, { recursive: true }));

const TYPES = { 1: Int8Array, 3: Int16Array, 4: Uint16Array, 5: Int32Array, 6: Uint32Array, 7: BigInt64Array, 8: BigUint64Array,
  14: Float32Array, 15: Float64Array, 16: Uint32Array, 17: Int32Array, 18: Uint16Array, 19: Int16Array };
const FORMAT_NAMES = Object.fromEntries(Object.entries(mkn.Format).map(([k, v]) => [k, v]));

// mknt's document, its integers of 16 digits and more kept as text (JSON.parse would round them).
function mknt(...args) {
  const out = execFileSync(MKNT, args, { encoding: 'utf8', env: { ...process.env, MKNT_KEY: '' } });
  return out;
}
function parseExact(json) {
  return JSON.parse(json.replace(/(?<=[[,\s])(-?\d{16,})(?=[,\]\s])/g, '"$1"'));
}

test('random stores: mknt json lists the records and values the package reads, mknt dump prints what the module prints',
  { skip: !MKNT && 'MKNT is not set' }, () => {
    const g = generator(7);
    writeFileSync(join(dir, 'names.h'), NAMES);
    writeFileSync(join(dir, 'key'), KEY);
    for (let round = 0; round < 60; round++) {
      const { store } = randomStore(g, [KEY]);
      const bytes = store.prepare({ section: g.int(4) ? 2 : 1 });
      store.close();
      const file = join(dir, `blob${round}.mknt`);
      writeFileSync(file, bytes);
      const json = mknt('json', file, '--names', join(dir, 'names.h'), '--key-file', join(dir, 'key'));
      const doc = parseExact(json);
      const theirs = [...(doc.section1?.records ?? []), ...(doc.section2?.records ?? [])];
      const blob = new mkn.Blob(bytes, { names: NAMES, key: KEY });
      const ours = blob.records.filter((r) => !r.isFiller).map((r) => {
        const fixed = r.format >= mkn.Format.u16q16 && r.format <= mkn.Format.s8q8;
        let values = r.format === mkn.Format.char ? new TextDecoder().decode(r.values()) : Array.from(r.values(null, { asFloat: fixed }));
        if (Array.isArray(values)) values = values.map((v) => (typeof v === 'bigint' && (v > 2n ** 53n || v < -(2n ** 53n)) ? String(v) : Number(v)));
        return { offset: r.offset, format: r.format, name_id: r.nameId, name: r.name, key_id: r.keyId, values };
      });
      assert.deepEqual(ours, theirs.map((t) => ({
        offset: t.offset, format: FORMAT_NAMES[t.format] ?? t.format, name_id: t.name_id, name: t.name ?? null,
        key_id: t.key_id ?? 0,
        values: Array.isArray(t.values) ? t.values.map((v) => (typeof v === 'string' ? String(BigInt(v)) : v))
          .map((v) => (typeof v === 'string' && BigInt(v) <= 2n ** 53n && BigInt(v) >= -(2n ** 53n) ? Number(v) : v)) : t.values,
      })), `blob ${round}`);
      assert.equal(blob.dump({ headerText: NAMES, key: KEY }), mknt('dump', file, '--names', join(dir, 'names.h'), '--key-file', join(dir, 'key')), `dump of blob ${round}`);
      assert.equal(blob.toJSON(), json, `the JSON document of blob ${round}`);
      assert.equal(new mkn.Blob(bytes).toJSON(), mknt('json', file), `the JSON document of blob ${round} without names or key`);
      blob.close();
    }
  });

test('random pairs of blobs: diff() reports what mknt diff prints, with the key and without',
  { skip: !MKNT && 'MKNT is not set' }, () => {
    const g = generator(8);
    writeFileSync(join(dir, 'key'), KEY);
    writeFileSync(join(dir, 'names.h'), NAMES);
    const OTHER = 'f0e1d2c3b4a5968778695a4b3c2d1e0f';
    let differing = 0;
    for (let round = 0; round < 60; round++) {
      // A store, and the same store with records changed, replaced, added and deleted.
      const { store } = randomStore(g, [KEY, OTHER]);
      const before = store.prepare();
      const { store: other } = randomStore(g, [KEY, OTHER]);
      const donor = other.toBlob();
      for (const r of donor.records.filter((x) => !x.isFiller && g.int(2))) {
        try {
          store.add(r.format, r.nameId, r.stored, { section: r.nameId > 28 ? 2 : 1, key: g.int(3) ? null : g.pick([KEY, OTHER]) });
        } catch (e) {
          // Stored bytes taken as numbers: those a format cannot hold are refused.
          if (!['ox_mkn_no_room', 'ox_mkn_bad_argument', 'ox_mkn_bad_data'].includes(e.resultName)) throw e;
        }
      }
      donor.close();
      other.close();
      // Records of its own with bytes changed, some of them grown or cut.
      const own = new mkn.Blob(before);
      for (const r of own.records.filter((x) => !x.isFiller && g.int(2))) {
        const bytes = r.stored;
        const grown = new Uint8Array(Math.max(0, bytes.length + g.int(9) - 4));
        grown.set(bytes.subarray(0, grown.length));
        for (let i = g.int(4); i > 0 && grown.length; i--) grown[g.int(grown.length)] = g.int(256);
        try {
          const Type = TYPES[r.format] ?? Uint8Array;
          store.add(r.format, r.nameId, new Type(grown.buffer, 0, Math.floor(grown.length / Type.BYTES_PER_ELEMENT)),
            { section: r.nameId > 28 ? 2 : 1, key: g.int(2) ? null : g.pick([KEY, OTHER]) });
        } catch (e) {
          if (e.resultName !== 'ox_mkn_no_room') throw e;
        }
      }
      own.close();
      const after = g.int(6) === 0 ? before : store.prepare();
      store.close();
      const a = join(dir, `a${round}.mknt`);
      const b = join(dir, `b${round}.mknt`);
      writeFileSync(a, before);
      writeFileSync(b, after);
      for (const key of [null, KEY]) {
        const args = ['diff', a, b, ...(key ? ['--key-file', join(dir, 'key')] : [])];
        const native = spawnSync(MKNT, args, { encoding: 'utf8', env: { ...process.env, MKNT_KEY: '' } });
        const ours = mkn.diff(before, after, { key, cap: 8 });
        assert.equal(native.status, ours.equal ? 0 : 1, `exit status of mknt ${args.join(' ')}`);
        assert.equal(mkn.diffText(ours), native.stdout, `mknt ${args.join(' ')}`);
        const named = spawnSync(MKNT, [...args, '--names', join(dir, 'names.h')], { encoding: 'utf8', env: { ...process.env, MKNT_KEY: '' } });
        assert.equal(mkn.diffText(before, after, { key, names: NAMES }), named.stdout, `mknt ${args.join(' ')} --names`);
        if (!ours.equal) differing++;
      }
    }
    assert.ok(differing > 40, `${differing} differing pairs`);
  });

// The name warnings of the package are mknt's, line for line.
test('name warnings: the package says what mknt says', { skip: !MKNT && 'MKNT is not set' }, () => {
  {
    const headers = [
      'typedef enum { A = 1, B = 2, C = 3 } ox_mkn_dnid;\n',
      'typedef enum {\n    A = 0x1,\n    B = 0x2,\n    C,\n} ox_mkn_dnid;\n',
      'typedef enum { GAIN = 1, } ox_mkn_dnid;\n/* old: typedef enum { OLD_GAIN = 1, } ox_mkn_dnid; */\n',
      '#if 0\ntypedef enum { A = 1, } ox_mkn_dnid;\n#endif\n',
      'int x;\n',
    ];
    const store = new mkn.Store({ section1: 64, section2: 0 });
    writeFileSync(join(dir, 'b.mknt'), store.prepare({ section: 1 }));
    store.close();
    for (const text of headers) {
      writeFileSync(join(dir, 'n.h'), text);
      const seen = [];
      mkn.readNames(text, null, (w) => seen.push(`mknt: ${join(dir, 'n.h')}${w.line ? `:${w.line}` : ''}: warning: ${w.message}`));
      const done = spawnSync(MKNT, ['list', join(dir, 'b.mknt'), '--names', join(dir, 'n.h')], { encoding: 'utf8' });
      assert.deepEqual(seen, done.stderr.split('\n').filter((l) => l), text);
    }
  }
});

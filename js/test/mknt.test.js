// The package against the native tool on the same bytes: random stores
// built here, written to files, and read by `mknt json` and `mknt dump` of
// the native build ($MKNT): the same records with the same values, and the
// same dump from the module as from the native library.  Skipped without
// $MKNT (the wasm stage sets it).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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
      const doc = parseExact(mknt('json', file, '--names', join(dir, 'names.h'), '--key-file', join(dir, 'key')));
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
      blob.close();
    }
  });

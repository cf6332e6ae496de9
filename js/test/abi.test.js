// The package's table of wasm32 struct layouts (WASM32_LAYOUTS), from which
// every offset it reads or fills in module memory comes, against sizeof and
// offsetof as the module's own compiler gives them for include/ox_mkn.h
// (wasm/abi_probe.c, built by the wasm preset).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { WASM32_LAYOUTS } from '../index.js';

const probe = process.env.OX_MKN_ABI_PROBE ?? fileURLToPath(new URL('../../build/wasm/wasm/ox_mkn_abi_probe.wasm', import.meta.url));
const runner = fileURLToPath(new URL('../../wasm/run_wasi.mjs', import.meta.url));

test('every struct layout the package uses is the compiler\'s for wasm32', { skip: !existsSync(probe) && `no ${probe} (cmake --build --preset wasm)` }, () => {
  const compiled = JSON.parse(execFileSync(process.execPath, ['--no-warnings', runner, probe], { encoding: 'utf8' }));
  // Field by field, so that a difference names the struct and the field.
  for (const [struct, fields] of Object.entries(WASM32_LAYOUTS)) {
    assert.ok(struct in compiled, `the probe does not measure ${struct}`);
    assert.deepEqual(fields, compiled[struct], struct);
  }
  assert.deepEqual(Object.keys(compiled).sort(), Object.keys(WASM32_LAYOUTS).sort());
});

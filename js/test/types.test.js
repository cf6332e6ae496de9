// The declarations as TypeScript users compile against them, with no
// skipLibCheck: under a DOM configuration (tsconfig.json) and under ES2022
// alone (tsconfig.node.json, no DOM), `using` of a Store and a Blob in both.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const dir = fileURLToPath(new URL('..', import.meta.url));
const tsc = fileURLToPath(new URL('../node_modules/typescript/bin/tsc', import.meta.url));

for (const config of ['tsconfig.json', 'tsconfig.node.json']) {
  test(`the declarations and their uses compile under ${config}`, { skip: !existsSync(tsc) && 'typescript is not installed (npm ci)' }, () => {
    try {
      execFileSync(process.execPath, [tsc, '--noEmit', '-p', config], { cwd: dir, stdio: 'pipe' });
    } catch (e) {
      assert.fail(`tsc -p ${config}:\n${e.stdout}${e.stderr}`);
    }
  });
}

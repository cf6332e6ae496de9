// Every JavaScript example of the project's README and of js/README, cut out
// of its code block and run as the module it reads as, its imports of
// 'ox-mkn' bound to this package: an example a user copies runs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PACKAGE = new URL('../index.js', import.meta.url).href;
const READMES = [new URL('../README.md', import.meta.url), new URL('../../README.md', import.meta.url)];

// The ```js and ```javascript blocks of a Markdown text, with the line each starts on.
export function jsBlocks(markdown) {
  const blocks = [];
  const lines = markdown.split('\n');
  for (let i = 0; i < lines.length; i++) {
    if (!/^```(js|javascript|mjs)\s*$/.test(lines[i])) continue;
    const start = i + 1;
    while (i + 1 < lines.length && !/^```\s*$/.test(lines[i + 1])) i++;
    blocks.push({ line: start + 1, code: lines.slice(start, i + 1).join('\n') });
    i++;
  }
  return blocks;
}

test('the block reader finds every js block and only those', () => {
  const md = 'a\n```js\nx = 1;\n```\n```sh\nls\n```\n```javascript\ny = 2;\nz = 3;\n```\n';
  assert.deepEqual(jsBlocks(md), [{ line: 3, code: 'x = 1;' }, { line: 9, code: 'y = 2;\nz = 3;' }]);
});

test('every JavaScript example of the READMEs runs', () => {
  const dir = mkdtempSync(join(tmpdir(), 'ox-mkn-examples-'));
  let count = 0;
  try {
    for (const readme of READMES) {
      for (const { line, code } of jsBlocks(readFileSync(readme, 'utf8'))) {
        const file = join(dir, `example-${count++}.mjs`);
        writeFileSync(file, code.replace(/from\s+'ox-mkn'/g, `from '${PACKAGE}'`));
        try {
          execFileSync(process.execPath, [file], { stdio: 'pipe' });
        } catch (e) {
          assert.fail(`the example at ${readme.pathname}:${line} fails:\n${e.stderr}`);
        }
      }
    }
    assert.ok(count > 0, 'js/README has its example');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

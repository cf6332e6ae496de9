// The package as npm packs it: the tarball holds the module index.js loads,
// installs into a project of its own outside this repository and runs and
// type-checks there; without the module npm pack refuses.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = fileURLToPath(new URL('..', import.meta.url));
const tsc = join(dir, 'node_modules/typescript/bin/tsc');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const quiet = { stdio: 'pipe', encoding: 'utf8' };

function scratch(t) {
  const where = mkdtempSync(join(tmpdir(), 'ox-mkn-pack-'));
  t.after(() => rmSync(where, { recursive: true, force: true }));
  return where;
}

test('the packed tarball installs into a scratch project and runs and type-checks there',
  { skip: !existsSync(join(dir, 'ox_mkn.wasm')) && 'no ox_mkn.wasm (npm run build)' }, (t) => {
    const work = scratch(t);
    execFileSync(npm, ['pack', '--silent', '--pack-destination', work], { cwd: dir, ...quiet });
    const tarball = readdirSync(work).find((f) => f.endsWith('.tgz'));
    const listed = execFileSync('tar', ['-tzf', join(work, tarball)], quiet).split('\n');
    for (const file of ['package/ox_mkn.wasm', 'package/index.js', 'package/index.d.ts', 'package/README.md']) {
      assert.ok(listed.includes(file), `${file} is not in the tarball: ${listed.join(' ')}`);
    }
    const project = join(work, 'project');
    mkdirSync(project);
    writeFileSync(join(project, 'package.json'), '{"name": "scratch", "version": "0.0.0", "type": "module"}\n');
    execFileSync(npm, ['install', '--no-audit', '--no-fund', '--offline', join(work, tarball)], { cwd: project, ...quiet });
    const program = `import { init, Store, MkntBlob, Format, ClosedError } from 'ox-mkn';
await init();
const store = new Store({ section1: 64 });
store.add(Format.s16, 7, [1, -2, 300]);
const blob: MkntBlob = store.toBlob();
const values = [...blob.values(7)].join();
blob.close();
store.close();
let closed = false;
try { blob.records; } catch (e) { closed = e instanceof ClosedError; }
console.log(values, closed);
`;
    // No DOM and no @types/node in the scratch project: console declared.
    writeFileSync(join(project, 'main.ts'), `declare const console: { log(...items: unknown[]): void };\n${program}`);
    writeFileSync(join(project, 'main.mjs'), program.replace(': MkntBlob', ''));
    assert.equal(execFileSync(process.execPath, ['main.mjs'], { cwd: project, ...quiet }), '1,-2,300 true\n');
    if (existsSync(tsc)) {
      writeFileSync(join(project, 'tsconfig.json'), JSON.stringify({
        compilerOptions: { strict: true, noEmit: true, target: 'ES2022', module: 'NodeNext', moduleResolution: 'NodeNext', lib: ['ES2022'], types: [] },
        files: ['main.ts'],
      }));
      const r = spawnSync(process.execPath, [tsc, '-p', '.'], { cwd: project, ...quiet });
      assert.equal(r.status, 0, `tsc in the scratch project:\n${r.stdout}${r.stderr}`);
    }
  });

test('npm pack refuses a package without its module, naming the build step', (t) => {
  const copy = scratch(t);
  for (const file of ['package.json', 'index.js', 'index.d.ts', 'README.md', 'build-wasm.mjs']) copyFileSync(join(dir, file), join(copy, file));
  const r = spawnSync(npm, ['pack', '--pack-destination', copy], { cwd: copy, ...quiet });
  assert.notEqual(r.status, 0, 'npm pack made a tarball without ox_mkn.wasm');
  assert.match(r.stderr, /no ox_mkn\.wasm.*npm run build/);
  assert.ok(!readdirSync(copy).some((f) => f.endsWith('.tgz')));
});

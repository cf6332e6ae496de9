// The package's module, ox_mkn.wasm, built and placed here.
//   node build-wasm.mjs          builds it (cmake's wasm preset at the
//                                repository's root) and copies it beside index.js
//   node build-wasm.mjs --check  (prepack) refuses, with the command that
//                                builds it, a package without a valid module
// npm pack and npm publish run the check, so no tarball leaves without the
// module its index.js loads.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const target = fileURLToPath(new URL('./ox_mkn.wasm', import.meta.url));

function problem() {
  if (!existsSync(target)) return 'there is no ox_mkn.wasm beside index.js';
  const bytes = readFileSync(target);
  if (!WebAssembly.validate(bytes)) return 'ox_mkn.wasm is no WebAssembly module';
  const names = new Set(WebAssembly.Module.exports(new WebAssembly.Module(bytes)).map((e) => e.name));
  for (const name of ['memory', 'ox_mkn_version', 'ox_mkn_open_blob']) {
    if (!names.has(name)) return `ox_mkn.wasm does not export ${name}: it is not the library's module`;
  }
  return null;
}

if (process.argv.includes('--check')) {
  const why = problem();
  if (why) {
    console.error(`ox-mkn: ${why}; build it with \`npm run build\` (in js/ of the repository) before packing`);
    process.exit(1);
  }
} else {
  const root = fileURLToPath(new URL('..', import.meta.url));
  execFileSync('cmake', ['--preset', 'wasm'], { cwd: root, stdio: 'inherit' });
  execFileSync('cmake', ['--build', '--preset', 'wasm'], { cwd: root, stdio: 'inherit' });
  copyFileSync(`${root}/build/wasm/wasm/ox_mkn.wasm`, target);
  const why = problem();
  if (why) throw new Error(why);
  console.log(`ox-mkn: ${target} placed in ${here}`);
}

// Builds the inspector as one self-contained page, web/dist/index.html: the
// package (js/index.js, turned into a classic script), the module as base64
// and the page's scripts (hexparse.js, inspector.js) and style inline.  One file, so that it works from
// file:// (where Chromium runs no module script and fetches nothing) as
// well as from any static server.
//   node web/build.mjs [path/to/ox_mkn.wasm]   (default: js/ox_mkn.wasm)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';

const here = new URL('./', import.meta.url);
const wasm = readFileSync(process.argv[2] ?? new URL('../js/ox_mkn.wasm', here));
const source = readFileSync(new URL('../js/index.js', here), 'utf8');
const exported = [...source.matchAll(/^export (?:async )?(?:function|class|const) (\w+)/gm)].map((m) => m[1]);
const classic = source
  .replace(/^export /gm, '')
  .replace('new URL(\'./ox_mkn.wasm\', import.meta.url)', 'embeddedModule()');
if (classic.includes('import.meta')) throw new Error('js/index.js uses import.meta beyond the module URL');
const pkg = `window.OxMkn = (() => {
const MODULE_BASE64 = '${wasm.toString('base64')}';
function embeddedModule() {
  return Uint8Array.from(atob(MODULE_BASE64), (c) => c.charCodeAt(0));
}
${classic}
return { ${[...exported, 'embeddedModule'].join(', ')} };
})();`;
const page = readFileSync(new URL('index.html', here), 'utf8');
const escape = (s) => s.replace(/<\/script/gi, '<\\/script');
const out = page
  .replace('/*STYLE*/', () => readFileSync(new URL('style.css', here), 'utf8'))
  .replace('/*PACKAGE*/', () => escape(pkg))
  .replace('/*PAGE*/', () => escape(['hexparse.js', 'inspector.js'].map((f) => readFileSync(new URL(f, here), 'utf8')).join('\n')));
mkdirSync(new URL('dist/', here), { recursive: true });
writeFileSync(new URL('dist/index.html', here), out);
console.log(`web/dist/index.html: ${out.length} bytes (module ${wasm.length} bytes)`);

# The library as WebAssembly and the npm package over it (js/): the module
# built with clang and wasi-libc (preset wasm), its exports checked against
# the header's OX_MKN_API declarations, the C API test run on it under Node,
# the package's declarations checked with tsc, its tests run with Node's test
# runner beside the native mknt (differential), and the tarball of npm pack
# installed into a scratch project and imported.  npm packages come from
# js/package-lock.json only.
set -euo pipefail
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$JOBS" >/dev/null
ctest --preset wasm
wasm=build/wasm/wasm/ox_mkn.wasm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Exports: the declared names the module defines, and nothing else but its
# memory, the reactor's _initialize, malloc/free for the caller's buffers and
# the table the caller's functions go into.
# A declared name that src/ does not define yet is listed; the surface stage
# fails on it for every target.
scripts/declared_exports.sh >"$work/declared"
node -e 'const m = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
  for (const e of WebAssembly.Module.exports(m)) console.log(e.name);
  for (const i of WebAssembly.Module.imports(m)) console.error(`imports ${i.module}.${i.name}`);' "$wasm" |
  grep -vxE 'memory|_initialize|malloc|free|__indirect_function_table' | sort >"$work/exported"
if comm -13 "$work/declared" "$work/exported" | grep .; then
  echo "$wasm exports the names above, which include/ox_mkn.h does not declare" >&2
  exit 1
fi
missing=$(comm -23 "$work/declared" "$work/exported" | tr '\n' ' ')
echo "$wasm: $(wc -c <"$wasm") bytes, $(wc -l <"$work/exported") of $(wc -l <"$work/declared") declared symbols exported${missing:+ (not yet defined in src/: $missing)}"

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS" --target mknt >/dev/null

cd js
npm ci --no-audit --no-fund --ignore-scripts >/dev/null
cp "../$wasm" ox_mkn.wasm
npx tsc --noEmit -p .
npx tsc --noEmit -p tsconfig.node.json
MKNT=$ROOT/build/dev/tools/mknt node --test test/*.test.js

# The tarball installs into a project of its own and imports there.
npm pack --silent --pack-destination "$work" >/dev/null
mkdir "$work/project"
cd "$work/project"
echo '{"name": "scratch", "version": "0.0.0", "type": "module"}' >package.json
npm install --no-audit --no-fund --offline "$work"/ox-mkn-*.tgz >/dev/null
node -e 'const m = await import("ox-mkn"); await m.init();
  const s = new m.Store({ section1: 64 }); s.add(m.Format.s16, 7, [1, -2, 300]);
  const b = s.toBlob(); if (b.values(7).join() !== "1,-2,300") process.exit(1);
  console.log(`ox-mkn from its tarball: library ${m.libraryVersion().text}, ${b.length} record`);' --input-type=module

# The web inspector, built into one page and tested in Chromium, from a
# static server on 127.0.0.1 and from file://.
cd "$ROOT"
node web/build.mjs "$wasm"
MKNT=$ROOT/build/dev/tools/mknt node --test web/test/

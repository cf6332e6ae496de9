// The npm package's read of the peers' blob (bench/README.md, "Peers"):
// N = 20000 records of 16 floats, half in section 2, read as a JavaScript
// user reads it: new Blob (the library opens and walks the bytes), every
// value by values() record by record, and by one arrays() call; beside them
// a plain sum over one Float32Array of all the values, the floor of a read.
// Each figure is the median of 15 repetitions after 3 warm-ups.
//   node bench/js_read_bench.mjs [path/to/ox_mkn.wasm]
import { readFileSync } from 'node:fs';
import { init, Blob, Store, Format } from '../js/index.js';

await init(process.argv[2] ? readFileSync(process.argv[2]) : undefined);
const N = 20000;
const WIDTH = 16;
const store = new Store({ section1: (N / 2) * (8 + 4 * WIDTH), section2: (N / 2) * (8 + 4 * WIDTH) });
const all = new Float32Array(N * WIDTH);
for (let i = 0; i < N; i++) {
  const row = all.subarray(i * WIDTH, (i + 1) * WIDTH);
  for (let k = 0; k < WIDTH; k++) row[k] = (i * WIDTH + k) / 7;
  store.add(Format.f32, 1 + (i % 60000), row, { section: i < N / 2 ? 1 : 2 });
}
const bytes = store.prepare();
store.close();

function time(body) {
  const runs = [];
  for (let i = 0; i < 18; i++) {
    const t = process.hrtime.bigint();
    body();
    if (i >= 3) runs.push(Number(process.hrtime.bigint() - t) / 1000);
  }
  runs.sort((a, b) => a - b);
  return runs[Math.floor(runs.length / 2)];
}

let sink = 0;
const sum = (values) => {
  let s = 0;
  for (let k = 0; k < values.length; k++) s += values[k];
  return s;
};
const open = time(() => new Blob(bytes).close());
const byRecord = time(() => {
  const blob = new Blob(bytes);
  for (const r of blob.records) sink += sum(r.values());
  blob.close();
});
const batched = time(() => {
  const blob = new Blob(bytes);
  for (const g of blob.arrays()) sink += sum(g.values);
  blob.close();
});
const plain = time(() => { sink += sum(all); });
console.log(`${N} records of ${WIDTH} f32, ${bytes.length} bytes (sink ${sink > 0})`);
console.log(`new Blob + close          ${open.toFixed(0).padStart(8)} us`);
console.log(`values() of every record  ${byRecord.toFixed(0).padStart(8)} us  (${(byRecord / N).toFixed(2)} us a record)`);
console.log(`arrays(), summed          ${batched.toFixed(0).padStart(8)} us`);
console.log(`plain Float32Array sum    ${plain.toFixed(0).padStart(8)} us`);

// Compiled by tsc --noEmit under tsconfig.json (DOM) only: init() takes the
// host's URL and WebAssembly.Module, the unambiguous names leave the DOM's
// Blob and TypeScript's Record<K, V> theirs.
import { init, MkntBlob, MkntRecord, Store } from 'ox-mkn';

export async function load(bytes: Uint8Array<ArrayBuffer>): Promise<number> {
  await init(new URL('file:///ox_mkn.wasm'));
  await init(new WebAssembly.Module(bytes));
  const web: Blob = new Blob([bytes]);
  const table: Record<string, number> = { a: 1 };
  const blob: MkntBlob = new Store().toBlob();
  const first: MkntRecord | undefined = blob.records[0];
  return web.size + table.a + (first?.size ?? 0);
}

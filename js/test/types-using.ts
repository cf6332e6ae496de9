// Compiled by tsc --noEmit only, under both tsconfig.json (DOM) and
// tsconfig.node.json (ES2022 alone): `using` frees a Store and a Blob.
import { init, Store, Format, MkntBlob, MkntStore } from 'ox-mkn';

export async function sum(): Promise<number> {
  await init();
  using store = new Store({ section1: 64 });
  store.add(Format.u8, 1, [1, 2, 3]);
  using blob = store.toBlob();
  const unambiguous: MkntBlob = blob;
  const same: MkntStore = store;
  return unambiguous.values(1).length + same.warnings.length;
}

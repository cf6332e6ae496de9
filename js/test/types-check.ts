// Compiled by tsc --noEmit only: the declarations describe the package as
// a TypeScript user calls it.
import { init, Blob, Store, Format, BadDataError, readNames, swapByteOrder, diff, diffText, type Values, type DiffReport,
  type NameWarning } from 'ox-mkn';

export async function example(bytes: Uint8Array): Promise<number> {
  await init();
  const store = new Store({ section1: 256, section2: 64 });
  store.add(Format.f32, 5, [0.5, 1.5], { section: 2, key: '000102030405060708090a0b0c0d0e0f' });
  const seen: NameWarning[] = [];
  const names = readNames('typedef enum { A = 5, B = 0x1 } ox_mkn_dnid;', null, (w) => seen.push(w));
  const lines = (names?.warnings ?? []).map((w: NameWarning) => `${w.kind} ${w.line}: ${w.message}`);
  const blob: Blob = store.toBlob({ names });
  const values: Values = blob.values('A', Format.f32, '000102030405060708090a0b0c0d0e0f');
  const scaled: Float64Array = blob.records[0].values(null, { asFloat: true });
  try {
    new Blob(swapByteOrder(bytes)).close();
  } catch (e) {
    if (e instanceof BadDataError) return e.code;
  }
  const report: DiffReport = diff(blob, store.prepare(), { key: '000102030405060708090a0b0c0d0e0f', cap: 4 });
  const document: string = blob.toJSON();
  const text: string = diffText(blob, store.prepare(), { key: null, names: 'typedef enum { A = 1, } ox_mkn_dnid;', cap: 8 });
  const first = report.records[0]?.differences?.[0]?.old ?? 0;
  if (lines.length + seen.length > 1000) return -1;
  store.close();
  blob.close();
  return values.length + scaled.length + diffText(report).length + text.length + document.length + Number(first);
}

// Random stores for the tests, from a seeded generator so a failure repeats.
import { Format, Store, elementSize, formatInfo } from '../index.js';

export function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { next, int, pick: (list) => list[int(list.length)] };
}

const FORMATS = [Format.s8, Format.u8, Format.s16, Format.u16, Format.s32, Format.u32, Format.s64, Format.u64,
  Format.char, Format.f32, Format.f64, Format.u16q16, Format.s16q16, Format.u8q8, Format.s8q8];

// One random value a format holds, as Store.add takes it.
function value(g, format) {
  const size = elementSize(format);
  const signed = [Format.s8, Format.s16, Format.s32, Format.s64, Format.s16q16, Format.s8q8].includes(format);
  if (format === Format.f32) return Math.fround((g.next() - 0.5) * 10 ** g.int(12));
  if (format === Format.f64) return (g.next() - 0.5) * 10 ** g.int(30);
  let v = 0n;
  for (let i = 0; i < size; i++) v = (v << 8n) | BigInt(g.int(256));
  if (signed && v >= 1n << BigInt(8 * size - 1)) v -= 1n << BigInt(8 * size);
  // Fixed point takes real numbers: a raw value over the scale, exactly.
  const { scale } = formatInfo(format);
  if (scale !== 1) return Number(v) / scale;
  return size === 8 ? v : Number(v);
}

/**
 * A store of random records in both sections, some scrambled under one of
 * `keys`; returns the store and what was added, by [section, format, name].
 */
export function randomStore(g, keys) {
  const store = new Store({ flags: g.int(2 ** 32), section1: 64 + g.int(512), section2: g.int(2) ? 0 : 64 + g.int(256) });
  const added = new Map();
  for (let i = g.int(24); i > 0; i--) {
    const format = g.pick(FORMATS);
    const name = 1 + g.int(40);
    const section = name > 28 ? 2 : 1; // a (format, name) pair lives in one section only
    const count = g.int(12);
    const key = g.int(3) === 0 ? g.pick(keys) : null;
    const values = format === Format.char
      ? Array.from({ length: count }, () => String.fromCharCode(32 + g.int(95))).join('')
      : Array.from({ length: count }, () => value(g, format));
    try {
      store.add(format, name, values, { section, key });
      added.set(`${section}/${format}/${name}`, { format, name, section, key, values });
    } catch (e) {
      if (e.resultName !== 'ox_mkn_no_room') throw e;
      // A record of the same format and name but another size is gone.
      added.delete(`${section}/${format}/${name}`);
    }
  }
  return { store, added };
}

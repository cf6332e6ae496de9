// ox-mkn: MKNT blobs in Node and in browsers, read and written by libox_mkn
// itself compiled to WebAssembly (ox_mkn.wasm beside this file).  Every
// judgement about bytes (acceptance, the record walk, descrambling, byte
// order, names from header text, the dump) is a call into the library; this
// file only moves bytes in and out of the module's memory.
//
// Call `await init()` once before anything else.

const RECORD_HEADER_SIZE = 8;
const BLOB_HEADER_SIZE = 24;

/** The library's result codes (the header's ox_mkn_* values). */
export const Result = Object.freeze({
  ok: 0, end: 1, noRoom: 4, badData: 8, noMemory: 16, badArgument: 32, stopped: 64, needsKey: 128, wrongKey: 256,
});

/** Data-format ids with an element type (ox_mkn_dfid); other ids 0..255 are stored as they are. */
export const Format = Object.freeze({
  none: 0, s8: 1, u8: 2, s16: 3, u16: 4, s32: 5, u32: 6, s64: 7, u64: 8, char: 9,
  f32: 14, f64: 15, u16q16: 16, s16q16: 17, u8q8: 18, s8q8: 19,
});

/** Section selectors: bit 16 of a store function's name argument. */
export const Section = Object.freeze({ one: 0, two: 0x10000 });

/** What a format's elements are (formatInfo(f).kind: the header's ox_mkn_kind_*). */
export const Kind = Object.freeze({ none: 0, signed: 1, unsigned: 2, float: 3, fixed: 4, chars: 5 });

/**
 * The wasm32 layouts of the header's structs this package reads and fills
 * in the module's memory: each field's offsetof by its C name (a nested
 * field by its path, "header.size"), and sizeof.  Every offset the package
 * uses comes from here, and the tests compare the table with offsetof as
 * the module's compiler gives it (wasm/abi_probe.c), as Python's mirror is
 * compared with the native one.
 */
export const WASM32_LAYOUTS = Object.freeze({
  ox_mkn_buffer: { sizeof: 8, data: 0, length: 4 },
  ox_mkn_format_info: { sizeof: 40, struct_size: 0, element_size: 8, kind: 12, is_signed: 16, fraction_bits: 20, name: 28 },
  ox_mkn_value_report: { sizeof: 32, struct_size: 0, status: 4, index: 8, value_kind: 16, stored: 24 },
  ox_mkn_walk: { sizeof: 16 },
  ox_mkn_record_ref: { sizeof: 16, 'header.size': 0, 'header.data_format': 4, 'header.key_id': 5, 'header.name_id': 6, payload_offset: 8 },
  ox_mkn_inspection: { sizeof: 88, struct_size: 0, section2_records: 84 },
  ox_mkn_found_blob: { sizeof: 24, offset: 0, size: 8, record_count: 12, byte_order: 16, checksum_rule: 20 },
  ox_mkn_find_status: { sizeof: 24, resume: 0, count: 16, state: 20 },
  ox_mkn_enum_entry: { sizeof: 28, name: 0, value: 4, value_in_text: 8, name_begin: 12, name_end: 16 },
  ox_mkn_name_warning: { sizeof: 20, kind: 0, line: 4, message: 8, message_length: 12, related_line: 16 },
  ox_mkn_diff_entry: {
    sizeof: 120, kind: 0, field: 4, format: 8, name_id: 12, occurrence: 16, before: 20, after: 36, compared: 52,
    more: 60, tail_differs: 64, text_differs: 68, index: 72, value_kind: 76, present: 80, before_value: 88,
    after_value: 96, text: 104, text_length: 108, filler: 112,
  },
  ox_mkn_diff_side: { sizeof: 16, offset: 0, size: 4, key_id: 8, elements: 12 },
});
const W = WASM32_LAYOUTS;

// ---------------------------------------------------------------------------
// Errors

/** A library call failed: `code` is its result code, `resultName` its name ("ox_mkn_bad_data"). */
export class MknError extends Error {
  constructor(code, detail) {
    const resultName = lib ? text(lib.x.ox_mkn_result_name(code)) : 'unknown';
    super(detail ? `${resultName}: ${detail}` : resultName);
    this.name = this.constructor.name;
    this.code = code;
    this.resultName = resultName;
    this.detail = detail;
  }
}
/** ox_mkn_no_room: the chosen section lacks the space for the record. */
export class NoRoomError extends MknError {}
/** ox_mkn_bad_data: the bytes are no well-formed MKNT blob. */
export class BadDataError extends MknError {}
/** ox_mkn_bad_argument: no such record, or an argument the library refused. */
export class BadArgumentError extends MknError {}
/**
 * A scrambled record was read without its key (code ox_mkn_needs_key) or with
 * a key of another key id (ox_mkn_wrong_key), as the library's keyed read
 * (ox_mkn_read_record) judges it.
 */
export class ScrambledError extends MknError {}
/**
 * A Blob or Store used after close(), or after init() replaced the module it
 * lives in (code ox_mkn_bad_argument: the object is no longer an argument the
 * library can take).
 */
export class ClosedError extends BadArgumentError {
  constructor(detail) {
    super(Result.badArgument, detail);
  }
}

function errorFor(code, detail) {
  const Class = { 4: NoRoomError, 8: BadDataError, 32: BadArgumentError, 128: ScrambledError, 256: ScrambledError }[code] ?? MknError;
  return new Class(code, detail);
}
function check(code, detail) {
  if (code !== Result.ok) throw errorFor(code, detail);
}

// ---------------------------------------------------------------------------
// The module

let lib = null; // { x: exports, memory, out: captured standard output, the caller's functions }

// A module that imports two JavaScript functions and exports them again as
// WebAssembly functions, which the library's table of functions can hold:
// w(context, text, length) -> int, an ox_mkn_write_fn, and
// d(context, entry) -> int, an ox_mkn_diff_fn.
const RELAY = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x0e, 0x02, 0x60, 0x03, 0x7f, 0x7f, 0x7f, 0x01, 0x7f, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f, // types
  0x02, 0x0d, 0x02, 0x01, 0x6d, 0x01, 0x77, 0x00, 0x00, 0x01, 0x6d, 0x01, 0x64, 0x00, 0x01, // imports m.w, m.d
  0x07, 0x09, 0x02, 0x01, 0x77, 0x00, 0x00, 0x01, 0x64, 0x00, 0x01, // exports w, d
]);

/**
 * Loads the module: from `source` (a URL, a path in Node, the module's bytes
 * or a compiled WebAssembly.Module), by default ox_mkn.wasm beside this file.
 * Calling it again replaces the module; objects of the old one stay with it.
 */
export async function init(source) {
  source ??= new URL('./ox_mkn.wasm', import.meta.url);
  let module;
  if (source instanceof WebAssembly.Module) module = source;
  else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) module = await WebAssembly.compile(source);
  else {
    const url = source instanceof URL ? source : new URL(String(source), typeof location === 'object' ? location.href : `file://${process.cwd()}/`);
    if (url.protocol === 'file:') {
      const { readFile } = await import('node:fs/promises');
      module = await WebAssembly.compile(await readFile(url));
    } else {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
      module = await WebAssembly.compile(await response.arrayBuffer());
    }
  }
  // write and entry: the sinks of the call in progress (see withCallback).
  const state = { x: null, memory: null, out: [], write: null, entry: null, writeFn: 0, diffFn: 0 };
  const view = () => new DataView(state.memory.buffer);
  // WASI's stdio calls, the module's only imports: standard output is
  // captured for the dump, and reported as a character device so that the C
  // library's stdout is line-buffered and every dump line reaches the capture.
  const wasi = {
    fd_write(fd, iovs, iovsLength, written) {
      const dv = view();
      let total = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = dv.getUint32(iovs + 8 * i, true);
        const length = dv.getUint32(iovs + 8 * i + 4, true);
        if (fd === 1) state.out.push(new Uint8Array(state.memory.buffer, base, length).slice());
        total += length;
      }
      dv.setUint32(written, total, true);
      return 0;
    },
    fd_fdstat_get(fd, stat) {
      if (fd > 2) return 8; // EBADF
      new Uint8Array(state.memory.buffer, stat, 24).fill(0);
      view().setUint8(stat, 2); // a character device
      return 0;
    },
    fd_seek: () => 70, // ESPIPE
    fd_close: () => 0,
  };
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
  state.x = instance.exports;
  state.memory = instance.exports.memory;
  state.x._initialize();
  // The two functions go into the module's table once; their indices are
  // the function pointers ox_mkn_write_json and ox_mkn_diff are given.
  const relay = new WebAssembly.Instance(new WebAssembly.Module(RELAY), {
    m: { w: (context, text, length) => state.write(text, length), d: (context, entry) => state.entry(entry) },
  });
  const table = instance.exports.__indirect_function_table;
  state.writeFn = table.grow(2);
  state.diffFn = state.writeFn + 1;
  table.set(state.writeFn, relay.exports.w);
  table.set(state.diffFn, relay.exports.d);
  lib = state;
}

// Runs call() with sink as the caller's function named by slot ('write' or
// 'entry'), given the pointer arguments of that function but the context.
// An exception thrown by sink stops the library's call (the function returns
// 1, so the library frees what it holds) and is thrown again after it.
function withCallback(slot, sink, call) {
  let thrown = null;
  lib[slot] = (...args) => {
    try {
      return sink(...args) ? 1 : 0;
    } catch (e) {
      thrown = e;
      return 1;
    }
  };
  try {
    const code = call();
    if (thrown) throw thrown;
    return code;
  } finally {
    lib[slot] = null;
  }
}

function need() {
  if (!lib) throw new Error('ox-mkn: call await init() first');
  return lib;
}
const u8 = () => new Uint8Array(lib.memory.buffer);
const dv = () => new DataView(lib.memory.buffer);

function text(ptr) {
  if (!ptr) return null;
  const mem = u8();
  let end = ptr;
  while (mem[end] !== 0) end++;
  return new TextDecoder().decode(mem.subarray(ptr, end));
}

function malloc(n) {
  const p = lib.x.malloc(Math.max(n, 1));
  if (!p) throw new MknError(Result.noMemory, `cannot allocate ${n} bytes in the module`);
  return p;
}

/** Module memory for the length of one call: each argument copied in, all freed after. */
function withMemory(sizes, body) {
  const ptrs = [];
  try {
    for (const s of sizes) ptrs.push(malloc(s));
    return body(...ptrs);
  } finally {
    for (const p of ptrs) lib.x.free(p);
  }
}

function putBytes(bytes) {
  const p = malloc(bytes.length);
  u8().set(bytes, p);
  return p;
}
function putString(s) {
  if (s == null) return 0;
  const bytes = new TextEncoder().encode(s);
  const p = malloc(bytes.length + 1);
  const mem = u8();
  mem.set(bytes, p);
  mem[p + bytes.length] = 0;
  return p;
}
function freeAll(...ptrs) {
  for (const p of ptrs) if (p) lib.x.free(p);
}

function concat(chunks) {
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) { all.set(c, at); at += c.length; }
  return all;
}

// A plain Uint8Array over the caller's bytes, never a subclass: a Node
// Buffer's slice() is a view, a Uint8Array's is a copy, so every copy below
// is a copy whatever the caller passed.
function asBytes(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('bytes are a Uint8Array, an ArrayBuffer or another ArrayBuffer view');
}
// The package's own copy of the caller's bytes.
function copyBytes(data) {
  return asBytes(data).slice();
}

/** The 16 bytes of a key given as a Uint8Array (or other bytes) or as 32 hex digits; null for none. */
export function keyBytes(key) {
  if (key == null) return null;
  if (typeof key === 'string') {
    const hex = key.replace(/\s+/g, '');
    if (!/^[0-9a-fA-F]{32}$/.test(hex)) throw new TypeError('a key in hex is 32 hex digits');
    return Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
  }
  const bytes = asBytes(key);
  if (bytes.length !== 16) throw new TypeError(`a key is 16 bytes, not ${bytes.length}`);
  return bytes.slice(); // the caller's later writes do not change a key kept
}

function sameKey(a, b) {
  return a === b || (a !== null && b !== null && a.length === b.length && a.every((x, i) => x === b[i]));
}

function putKey(key) {
  const k = keyBytes(key);
  return k ? putBytes(k) : 0;
}

/** The key id of a key (ox_mkn_calculate_key_id): 1..255, 0 for none. */
export function keyId(key) {
  need();
  const p = putKey(key);
  try {
    return lib.x.ox_mkn_calculate_key_id(p);
  } finally {
    freeAll(p);
  }
}

/** The element size of a data format (ox_mkn_get_data_size). */
export function elementSize(format) {
  return need().x.ox_mkn_get_data_size(format >>> 0);
}

const SIGNED = { 1: Int8Array, 2: Int16Array, 4: Int32Array, 8: BigInt64Array };
const UNSIGNED = { 1: Uint8Array, 2: Uint16Array, 4: Uint32Array, 8: BigUint64Array };

/**
 * A format from the library's one format table (ox_mkn_format_info_of):
 * { format, name, elementSize, kind, isSigned, fractionBits, scale }, name
 * as every front end spells it ("s16", "20" for an id without one), scale
 * 2^fractionBits for fixed point (else 1).  Format ids are 0 to 255.
 */
export function formatInfo(format) {
  const l = need();
  if (!Number.isInteger(format) || format < 0 || format > 255) throw new BadArgumentError(Result.badArgument, `format ${format} is outside 0..255`);
  l.formats ??= [];
  if (!l.formats[format]) {
    const F = W.ox_mkn_format_info;
    l.formats[format] = withMemory([F.sizeof], (p) => {
      const d = dv();
      d.setUint32(p + F.struct_size, F.sizeof, true);
      check(l.x.ox_mkn_format_info_of(format, p), `format ${format}`);
      const kind = d.getUint32(p + F.kind, true);
      const isSigned = d.getUint32(p + F.is_signed, true) === 1;
      const fractionBits = d.getUint32(p + F.fraction_bits, true);
      const size = d.getUint32(p + F.element_size, true);
      // The typed array of its stored elements (a fixed-point format's raw integers).
      const type = kind === Kind.float ? (size === 4 ? Float32Array : Float64Array)
        : kind === Kind.signed || kind === Kind.unsigned || kind === Kind.fixed ? (isSigned ? SIGNED : UNSIGNED)[size]
          : Uint8Array;
      return Object.freeze({ format, name: text(p + F.name), elementSize: size, kind, isSigned, fractionBits, scale: 2 ** fractionBits, type });
    });
  }
  return l.formats[format];
}

/** A format's name from the library's table ("s16", "20"). */
export function formatName(format) {
  return formatInfo(format).name;
}

/** The format id of a name as the library's table spells it ("s16" -> 3, "20" -> 20), or null. */
export function formatByName(name) {
  need();
  const p = putString(String(name));
  try {
    return withMemory([4], (out) => (lib.x.ox_mkn_format_by_name(p, new TextEncoder().encode(String(name)).length, out) === Result.ok
      ? dv().getUint32(out, true) : null));
  } finally {
    freeAll(p);
  }
}

/** The name of a result code (ox_mkn_result_name). */
export function resultName(code) {
  return text(need().x.ox_mkn_result_name(code | 0));
}

/** The running library's version: { number, text }. */
export function libraryVersion() {
  need();
  return { number: lib.x.ox_mkn_version(), text: text(lib.x.ox_mkn_version_string()) };
}

// A blob's bytes in module memory with their descriptor (ox_mkn_buffer), freed together.
function putBlob(bytes) {
  const data = putBytes(bytes);
  const desc = malloc(W.ox_mkn_buffer.sizeof);
  const d = dv();
  d.setUint32(desc + W.ox_mkn_buffer.data, data, true);
  d.setUint32(desc + W.ox_mkn_buffer.length, bytes.length, true);
  return { data, desc };
}

// ---------------------------------------------------------------------------
// Byte order

/**
 * Converts a blob in place between the two byte orders: the caller's bytes
 * are rewritten (ox_mkn_change_endianness_with_key; without a key
 * ox_mkn_change_endianness).  Returns the number of records converted under
 * another key than `key`.  swapByteOrder gives a converted copy instead.
 */
export function changeByteOrderInPlace(bytes, key = null) {
  need();
  const target = asBytes(bytes);
  const { data, desc } = putBlob(target);
  const k = putKey(key);
  const others = malloc(4);
  try {
    check(lib.x.ox_mkn_change_endianness_with_key(desc, k, others), 'cannot change the byte order');
    target.set(u8().subarray(data, data + target.length));
    return dv().getUint32(others, true);
  } finally {
    freeAll(data, desc, k, others);
  }
}

/** changeByteOrderInPlace under its earlier name: it too rewrites the caller's bytes. */
export const changeByteOrder = changeByteOrderInPlace;

/** A copy of the blob in the other byte order; the bytes given are not changed. */
export function swapByteOrder(bytes, key = null) {
  const copy = copyBytes(bytes);
  changeByteOrderInPlace(copy, key);
  return copy;
}

// ---------------------------------------------------------------------------
// What bytes are, and blobs opened

const ORDER = ['none', 'host', 'opposite'];

// ox_mkn_inspection in the module's memory as this package reads it: the
// header's fields in its order, each a uint32_t, so on wasm32 field i lies
// at 4 * i and the struct is OX_MKN_INSPECTION_SIZE_V1 (88) bytes
// (test/blob.test.js checks the names and order against include/ox_mkn.h).
const INSPECTION_FIELDS = ['structSize', 'byteOrder', 'problem', 'problemOffset', 'length', 'magic', 'size',
  'version1', 'version2', 'flags', 'checksum', 'byteSum', 'wordSum', 'checksumRule', 'recordCount', 'layout',
  'section1Records', 'section1End', 'fillerOffset', 'fillerSize', 'section2Offset', 'section2Records'];
const INSPECTION_SIZE = W.ox_mkn_inspection.sizeof;
if (INSPECTION_SIZE !== 4 * INSPECTION_FIELDS.length || W.ox_mkn_inspection.section2_records !== INSPECTION_SIZE - 4) {
  throw new Error('ox-mkn: INSPECTION_FIELDS does not tile ox_mkn_inspection');
}
const LAYOUT = ['unknown', 'one_section', 'filler', 'two_sections', 'none'];
// ox_mkn_record_place: where a record lies in a layout.
const PLACE_FILLER = 3;

function newInspection() {
  const p = malloc(INSPECTION_SIZE);
  u8().fill(0, p, p + INSPECTION_SIZE);
  dv().setUint32(p, INSPECTION_SIZE, true);
  return p;
}
function readInspection(p) {
  const d = dv();
  const out = {};
  INSPECTION_FIELDS.forEach((name, i) => { out[name] = d.getUint32(p + 4 * i, true); });
  out.byteOrder = ORDER[out.byteOrder] ?? 'none';
  out.layout = LAYOUT[out.layout] ?? `layout_${out.layout}`;
  return out;
}
// The raw bytes of an inspection, to ask ox_mkn_record_place with later.
function inspectionBytes(p) {
  return u8().slice(p, p + INSPECTION_SIZE);
}

// The library's words for the bytes at desc (ox_mkn_problem_message).
function messageAt(desc, available = 0) {
  const n = lib.x.ox_mkn_problem_message(desc, BigInt(available), 0, 0);
  return withMemory([n + 1], (out) => {
    lib.x.ox_mkn_problem_message(desc, BigInt(available), out, n + 1);
    return text(out);
  });
}

/**
 * Why bytes are no valid blob, in the words `mknt` prints, with the numbers
 * that locate the fault (ox_mkn_problem_message): "truncated: the size word
 * claims more bytes than there are: 168, and there are only 167".
 * `available`: how many bytes there are in all when `bytes` holds only the
 * first of them (0: they are all there).  "a valid blob" for one.
 */
export function problemMessage(bytes, available = 0) {
  need();
  const { data, desc } = putBlob(asBytes(bytes));
  try {
    return messageAt(desc, available);
  } finally {
    freeAll(data, desc);
  }
}

/**
 * What the library makes of bytes (ox_mkn_inspect), whether or not they are
 * a valid blob: { byteOrder: 'none' | 'host' | 'opposite', problem (0 for a
 * valid blob), problemOffset, the header words in host order, byteSum,
 * wordSum, checksumRule, recordCount, layout ('one_section', 'filler',
 * 'two_sections', 'none' or 'unknown'), section1Records, section1End,
 * fillerOffset, fillerSize (0: no filler), section2Offset, section2Records,
 * message: the problem in the words problemMessage gives }.
 */
export function inspect(bytes) {
  need();
  const { data, desc } = putBlob(asBytes(bytes));
  const out = newInspection();
  try {
    check(lib.x.ox_mkn_inspect(desc, out), 'cannot inspect the bytes');
    return { ...readInspection(out), message: messageAt(desc) };
  } finally {
    freeAll(data, desc, out);
  }
}

// ox_mkn_open_blob: the host-order copy of a readable blob in either byte
// order (converted once, with the key when one is given), its inspection
// and its raw bytes, and the records converted under other keys.  Throws the
// library's words for bytes that are no readable blob.  keep: the copy is
// left in module memory, at `copy` (the caller frees it), instead of copied out.
function opened(bytes, key, keep = false) {
  const { data, desc } = putBlob(bytes);
  const k = putKey(key);
  const out = newInspection();
  const others = malloc(4);
  const copy = malloc(bytes.length);
  try {
    const code = lib.x.ox_mkn_open_blob(desc, k, copy, bytes.length, out, others);
    if (code !== Result.ok) throw errorFor(code, code === Result.badData ? messageAt(desc) : 'cannot open the blob');
    const inspection = readInspection(out);
    return {
      bytes: keep ? null : u8().slice(copy, copy + inspection.size), copy: keep ? copy : 0, inspection, raw: inspectionBytes(out),
      otherKeys: dv().getUint32(others, true),
      checksumMessage: inspection.problem !== 0 ? messageAt(desc) : null,
    };
  } catch (e) {
    freeAll(copy);
    throw e;
  } finally {
    freeAll(data, desc, k, out, others, keep ? 0 : copy);
  }
}

/**
 * Opens bytes as a blob, as Blob does (ox_mkn_open_blob): { bytes: a
 * host-order copy (a blob in the opposite byte order converted once, with
 * `key` when given, so that records scrambled under it keep their values),
 * inspection: as inspect() gives it for the bytes given, otherKeys: records
 * converted under another key }.  The bytes given are not changed.  Throws a
 * BadDataError in the library's words for bytes that are no readable blob
 * (a checksum that holds by neither rule is readable).
 */
export function openBytes(bytes, key = null) {
  need();
  const o = opened(asBytes(bytes), keyBytes(key));
  return { bytes: o.bytes, inspection: o.inspection, otherKeys: o.otherKeys };
}

// ---------------------------------------------------------------------------
// Finding blobs

/**
 * The valid blobs inside bytes (ox_mkn_find_blob over one window, the whole
 * bytes), nested and overlapping ones included, in offset order: each as
 * { offset, size, recordCount, byteOrder: 'host' | 'opposite', checksumRule }
 * (checksumRule: 1 byte sum, 2 word sum, 3 both).
 */
export function findBlobs(bytes) {
  need();
  const data = asBytes(bytes);
  const CAPACITY = 256;
  const finder = lib.x.ox_mkn_finder_create();
  if (!finder) throw new MknError(Result.noMemory, 'cannot create a blob finder');
  const { data: p, desc } = putBlob(data);
  try {
    const [B, S] = [W.ox_mkn_found_blob, W.ox_mkn_find_status];
    return withMemory([B.sizeof * CAPACITY, S.sizeof], (found, status) => {
      const blobs = [];
      let from = 0n;
      for (;;) {
        check(lib.x.ox_mkn_find_blob(finder, desc, 0n, from, 1, found, CAPACITY, status), 'cannot scan the bytes');
        const d = dv();
        for (let i = 0, e = found; i < d.getUint32(status + S.count, true); i++, e += B.sizeof) {
          blobs.push({ offset: Number(d.getBigUint64(e + B.offset, true)), size: d.getUint32(e + B.size, true),
            recordCount: d.getUint32(e + B.record_count, true), byteOrder: ORDER[d.getUint32(e + B.byte_order, true)],
            checksumRule: d.getUint32(e + B.checksum_rule, true) });
        }
        if (d.getUint32(status + S.state, true) !== 0) return blobs; // not ox_mkn_find_more: the one window is done
        from = d.getBigUint64(status + S.resume, true);
      }
    });
  } finally {
    lib.x.ox_mkn_finder_free(finder);
    freeAll(p, desc);
  }
}

// The chunks of a source as plain Uint8Arrays: an async or sync iterable of
// byte chunks (a Node stream), a ReadableStream (File.stream()), or
// anything with stream() (a File or a DOM Blob).
async function* chunksOf(source) {
  if (source && typeof source.stream === 'function' && !(Symbol.asyncIterator in source)) source = source.stream();
  if (source && typeof source.getReader === 'function' && !(Symbol.asyncIterator in source)) {
    const reader = source.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield asBytes(value);
      }
    } finally {
      reader.releaseLock();
    }
  }
  if (source == null || !(Symbol.asyncIterator in source || Symbol.iterator in source)) {
    throw new TypeError('a stream of bytes is an async iterable of chunks, a ReadableStream or a File');
  }
  for await (const chunk of source) yield asBytes(typeof chunk === 'string' ? new TextEncoder().encode(chunk) : chunk);
}

/**
 * The valid blobs of a stream, as findBlobs finds them in the same bytes
 * whole, yielded in offset order as the stream is read: the library's finder
 * (ox_mkn_find_blob) given one window of the stream at a time.  source: an
 * async iterable of byte chunks (a Node Readable), a ReadableStream (a
 * File's stream()), a File or DOM Blob, or an iterable of chunks.  Memory:
 * the window (windowSize bytes, at least 64 KiB by default 1 MiB) and, while
 * a candidate blob is judged, the bytes from it to what judging it needs,
 * at most its claimed size; nothing else of the stream is kept.  length:
 * the stream's length when known (a file's size), which lets the finder
 * refute at once a candidate claiming more.
 */
export async function* scanBlobs(source, { windowSize = 1 << 20, length = null } = {}) {
  need();
  const size = Math.max(Math.floor(windowSize), 64);
  const chunks = chunksOf(source);
  let buf = new Uint8Array(0); // the window: stream bytes from offset on
  let offset = 0;
  let ended = false;
  // Reads on until the window holds `want` bytes or the stream ends.
  const fill = async (want) => {
    const parts = [buf];
    let have = buf.length;
    while (have < want && !ended) {
      const { done, value } = await chunks.next();
      if (done) ended = true;
      else if (value.length) {
        parts.push(value.slice()); // the package's copy: the stream may reuse its chunk
        have += value.length;
      }
    }
    if (parts.length > 1) buf = concat(parts);
  };
  await fill(size);
  const CAPACITY = 256;
  const [B, S] = [W.ox_mkn_found_blob, W.ox_mkn_find_status];
  const l = lib;
  const finder = l.x.ox_mkn_finder_create();
  if (!finder) throw new MknError(Result.noMemory, 'cannot create a blob finder');
  let room = 0; // the module's copy of the window, grown as it needs
  let roomSize = 0;
  let found = 0;
  let status = 0;
  let desc = 0;
  try {
    if (length !== null) check(l.x.ox_mkn_finder_set_stream_end(finder, BigInt(length)), 'cannot set the stream\'s length');
    found = malloc(B.sizeof * CAPACITY);
    status = malloc(S.sizeof);
    desc = malloc(W.ox_mkn_buffer.sizeof);
    let from = 0n;
    for (;;) {
      if (buf.length > roomSize) {
        freeAll(room);
        room = 0;
        room = malloc(buf.length);
        roomSize = buf.length;
      }
      u8().set(buf, room);
      dv().setUint32(desc + W.ox_mkn_buffer.data, room, true);
      dv().setUint32(desc + W.ox_mkn_buffer.length, buf.length, true);
      let state;
      do {
        check(l.x.ox_mkn_find_blob(finder, desc, BigInt(offset), from, ended ? 1 : 0, found, CAPACITY, status), 'cannot scan the bytes');
        const d = dv();
        const blobs = [];
        for (let i = 0, e = found; i < d.getUint32(status + S.count, true); i++, e += B.sizeof) {
          blobs.push({ offset: Number(d.getBigUint64(e + B.offset, true)), size: d.getUint32(e + B.size, true),
            recordCount: d.getUint32(e + B.record_count, true), byteOrder: ORDER[d.getUint32(e + B.byte_order, true)],
            checksumRule: d.getUint32(e + B.checksum_rule, true) });
        }
        state = d.getUint32(status + S.state, true);
        from = d.getBigUint64(status + S.resume, true);
        const needEnd = Number(d.getBigUint64(status + S.need_end, true));
        yield* blobs;
        if (state === 1) {
          // The next window: the bytes from resume on, read on to need_end at
          // least and to twice what is kept, so the total work stays linear.
          const keep = Number(from) - offset;
          const kept = buf.length - keep;
          buf = buf.subarray(keep);
          offset = Number(from);
          await fill(Math.max(size, needEnd - offset, 2 * kept));
        }
      } while (state === 0);
      if (state === 2) return;
    }
  } finally {
    l.x.ox_mkn_finder_free(finder);
    if (lib === l) freeAll(room, found, status, desc);
    await chunks.return?.();
  }
}

/** The blobs scanBlobs yields, as one array (findBlobs for a stream). */
export async function findBlobsIn(source, options = {}) {
  const blobs = [];
  for await (const b of scanBlobs(source, options)) blobs.push(b);
  return blobs;
}

// ---------------------------------------------------------------------------
// Names from header text

// The kinds of name warnings (ox_mkn_name_warning_*), by their names there.
const NAME_WARNING_KINDS = [null, 'no_declaration', 'type_name_unused', 'replaced', 'hidden', 'branch', 'directive',
  'read_otherwise', 'not_evaluated', 'dropped', 'wrapped', 'run_out', 'no_entry', 'renamed', 'extra_entry',
  'no_name_id', 'declared_twice'];

// Header text read by ox_mkn_read_names for the length of
// fn(table, prefixEnd, textPtr, enumPtr): the table of the declaration C
// sees (the last one of enumName when the text has one; null when there is
// none), the length of the prefix of the text (UTF-8 bytes at textPtr) that
// the library's other readers take the same declaration from, and each
// warning passed to onWarning (when given) as { kind, line, message,
// relatedLine }.  The diff's relay function serves as the warnings' one: both
// take (context, pointer) and return an int.
function withNames(headerText, enumName, onWarning, fn) {
  const bytes = new TextEncoder().encode(headerText ?? '');
  const t = malloc(bytes.length + 1);
  u8().set(bytes, t);
  u8()[t + bytes.length] = 0;
  let e = 0;
  try {
    e = putString(enumName);
    return withMemory([4, 4], (tablePtr, prefixPtr) => {
      const read = (warn) => lib.x.ox_mkn_read_names(t, bytes.length, e, tablePtr, prefixPtr, warn, 0);
      const code = onWarning
        ? withCallback('entry', (w) => {
          const d = dv();
          const N = W.ox_mkn_name_warning;
          const message = d.getUint32(w + N.message, true);
          const kind = d.getInt32(w + N.kind, true);
          onWarning({
            kind: NAME_WARNING_KINDS[kind] ?? String(kind),
            line: d.getUint32(w + N.line, true),
            message: new TextDecoder().decode(u8().subarray(message, message + d.getUint32(w + N.message_length, true))),
            relatedLine: d.getUint32(w + N.related_line, true),
          });
          return 0;
        }, () => read(lib.diffFn))
        : read(0);
      check(code, 'cannot read the names');
      const table = dv().getUint32(tablePtr, true);
      try {
        return fn(table, dv().getUint32(prefixPtr, true), t, e);
      } finally {
        lib.x.ox_mkn_free_name_table(table);
      }
    });
  } finally {
    freeAll(t, e);
  }
}

// The library's table of header text for the length of fn(table); null when
// the text declares none.
function withTable(headerText, enumName, fn) {
  return withNames(headerText, enumName, null, (table) => fn(table));
}

/**
 * The record-name table read from C header text (ox_mkn_read_names): the
 * declaration a C compiler sees, the last one of enumName when the text has
 * one; its entries in declaration order, or null when the text declares
 * none.  Where C reads the header otherwise than the table, each warning
 * ({ kind, line, message, relatedLine }, in the order of the lines) is in the
 * result's `warnings` and passed to onWarning when given (the only way to
 * see them when the result is null).
 */
export function readNames(headerText, enumName = null, onWarning = null) {
  need();
  const warnings = [];
  const note = (w) => {
    warnings.push(w);
    if (onWarning) onWarning(w);
  };
  return withNames(headerText, enumName, note, (table, prefixEnd) => {
    if (!table) return null;
    const entries = [];
    const E = W.ox_mkn_enum_entry;
    withMemory([E.sizeof], (entry) => {
      const n = lib.x.ox_mkn_name_table_count(table);
      for (let i = 0; i < n; i++) {
        check(lib.x.ox_mkn_name_table_entry(table, i, entry), 'cannot read a name entry');
        const d = dv();
        entries.push({
          name: text(d.getUint32(entry + E.name, true)),
          value: d.getInt32(entry + E.value, true),
          valueInText: d.getInt32(entry + E.value_in_text, true) !== 0,
          nameBegin: d.getUint32(entry + E.name_begin, true),
          nameEnd: d.getUint32(entry + E.name_end, true),
        });
      }
    });
    return new Names(headerText, enumName, entries, warnings, prefixEnd);
  });
}

/** A name table: header text, its entries, and the name the library gives an id. */
export class Names {
  constructor(headerText, enumName, entries, warnings = [], prefixEnd = null) {
    this.headerText = headerText;
    this.enumName = enumName;
    this.entries = entries;
    /** Where a C compiler reads the header otherwise: { kind, line, message, relatedLine }. */
    this.warnings = warnings;
    /** The length in UTF-8 bytes of the text's prefix the library's dump reads the same declaration from. */
    this.prefixEnd = prefixEnd;
  }
  /** The names of ids (ox_mkn_find_record_name), null for an id without one. */
  names(ids) {
    need();
    return withTable(this.headerText, this.enumName, (table) => ids.map((id) => text(lib.x.ox_mkn_find_record_name(table, id))));
  }
  /** The name of an id, or null. */
  name(id) {
    return this.names([id])[0];
  }
}

// ---------------------------------------------------------------------------
// Blobs

const blobRegistry = new FinalizationRegistry((held) => {
  if (held.lib === lib) freeAll(held.data, held.desc);
});

/**
 * One record of a blob, as the library's walk gives it; its section (1 or
 * 2, null when the layout tells none) and whether it is the filler, as the
 * library names them (ox_mkn_record_place) from the blob's layout or, for a
 * store's blob, from the store.
 */
export class Record {
  constructor(blob, offset, size, format, keyId, nameId, name, place = 0) {
    this._blob = blob;
    this.offset = offset;
    this.size = size;
    this.format = format;
    this.keyId = keyId;
    this.nameId = nameId;
    this.name = name;
    this.section = [null, 1, 2, 1][place] ?? null; // the filler lies in section 1's room
    this.isFiller = place === PLACE_FILLER;
  }
  get payloadSize() {
    return this.size - RECORD_HEADER_SIZE;
  }
  get scrambled() {
    return this.keyId !== 0;
  }
  /** The number of whole elements of its format in the payload. */
  get count() {
    return Math.floor(this.payloadSize / elementSize(this.format));
  }
  _label() {
    return this.name || `${this.nameId} at offset ${this.offset}`;
  }
  _keyFor(key) {
    const k = keyBytes(key ?? this._blob.key);
    // The library's keyed read decides by the record's key id and the key:
    // its verdict is asked once for each pair a blob meets, then kept.
    const blob = this._blob._live();
    const pair = k ? `${this.keyId}:${Array.from(k, (b) => b.toString(16).padStart(2, '0')).join('')}` : `${this.keyId}:`;
    blob._verdicts ??= new Map();
    let code = blob._verdicts.get(pair);
    if (code === undefined) {
      const kp = k ? putBytes(k) : 0;
      code = withMemory([8], (header) => {
        u8().set(blob._bytes.subarray(this.offset, this.offset + RECORD_HEADER_SIZE), header);
        return lib.x.ox_mkn_read_record(header, 0, kp, 0, 0);
      });
      freeAll(kp);
      blob._verdicts.set(pair, code);
    }
    if (code === Result.needsKey) throw new ScrambledError(code, `record ${this._label()} is scrambled (key id ${this.keyId}): give its key`);
    if (code === Result.wrongKey) throw new ScrambledError(code, `record ${this._label()} was scrambled under key id ${this.keyId}, the key's id is ${keyId(k)}`);
    check(code, `cannot read record ${this._label()}`);
    return this.keyId === 0 ? null : k;
  }
  /** The payload bytes as stored (still scrambled when keyId is set). */
  get stored() {
    const start = this.offset + RECORD_HEADER_SIZE;
    return this._blob._live()._bytes.slice(start, start + this.payloadSize);
  }
  /** The payload bytes, descrambled by the library (ox_mkn_read_record) when the record is scrambled. */
  payload(key = null) {
    const k = this._keyFor(key);
    if (!k) return this.stored;
    const blob = this._blob._live();
    const n = this.payloadSize;
    // A blob given in the opposite byte order was opened with its own key;
    // a record under another key reads right from the library's opening of
    // the bytes given with that key.
    const other = blob._own && !sameKey(k, blob.key) ? blob._openedWith(k) : null;
    const kp = putBytes(k);
    try {
      return withMemory([8, n, n], (header, payload, dest) => {
        const bytes = other ?? blob._bytes; // after the allocations, which may grow the memory
        const mem = u8();
        mem.set(bytes.subarray(this.offset, this.offset + RECORD_HEADER_SIZE), header);
        mem.set(bytes.subarray(this.offset + RECORD_HEADER_SIZE, this.offset + this.size), payload);
        check(lib.x.ox_mkn_read_record(header, payload, kp, dest, n),
          `cannot read the payload of record ${this._label()}`);
        return u8().slice(dest, dest + n);
      });
    } finally {
      freeAll(kp);
    }
  }
  /**
   * The values as a typed array of the format's element type (BigInt64Array
   * for the 64-bit formats); only whole elements count.  asFloat gives a
   * Float64Array, the fixed-point formats scaled.  A char record gives its bytes.
   */
  values(key = null, { asFloat = false } = {}) {
    const { type: Type, scale } = formatInfo(this.format);
    const size = Type.BYTES_PER_ELEMENT;
    let raw;
    if (this._keyFor(key)) {
      // The descrambled payload is a fresh copy of its own: viewed, not copied again.
      const bytes = this.payload(key);
      raw = new Type(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / size));
    } else {
      // The one copy: the whole elements straight out of the blob's bytes in
      // module memory, element-wise when they lie aligned (a new small typed
      // array and a set() cost a tenth of an ArrayBuffer's slice).
      const n = Math.floor(this.payloadSize / size);
      const at = this._blob._data + this.offset + RECORD_HEADER_SIZE;
      const memory = lib.memory.buffer;
      if (at % size === 0) {
        raw = new Type(n);
        raw.set(new Type(memory, at, n));
      } else {
        raw = new Type(memory.slice(at, at + n * size));
      }
    }
    if (!asFloat) return raw;
    if (this.format === Format.char) throw new TypeError('a char record has no numbers');
    const out = Float64Array.from(raw, Number);
    if (scale !== 1) for (let i = 0; i < out.length; i++) out[i] /= scale;
    return out;
  }
}

/**
 * An MKNT blob: its bytes, opened by the library into a host-order copy in
 * the module (ox_mkn_open_blob: a blob in the opposite byte order converted
 * once, with `key` when given), and its records with their sections.
 * The bytes must be a valid blob as ox_mkn_inspect judges them
 * (verifyChecksum: false also takes one whose checksum holds by neither
 * rule); else a BadDataError in the library's words.  `bytes` is the
 * host-order copy, `byteOrder` the order the bytes given were in.  close()
 * frees the module memory (also `using`, and the garbage collector as a
 * last resort).
 */
export class Blob {
  constructor(data, { names = null, enumName = null, key = null, verifyChecksum = true } = {}, described = null) {
    need();
    this.key = keyBytes(key);
    const given = asBytes(data);
    const o = opened(given, this.key, true);
    if (verifyChecksum && o.checksumMessage) {
      freeAll(o.copy);
      throw new BadDataError(Result.badData, o.checksumMessage);
    }
    // The library's copy stays in module memory, the one copy the blob
    // owns: the walk, the dump and every read take it from there.
    this._size = o.inspection.size;
    this.byteOrder = o.inspection.byteOrder;
    // The bytes as given, in their own order, for the JSON document.
    this._own = this.byteOrder === 'opposite' ? given.slice(0, o.inspection.size) : null; // a copy: `given` is a plain Uint8Array
    // A store's blob: the sections and the filler the store made, which the
    // bytes alone cannot always tell.
    this.inspection = described ? described.inspection : o.inspection;
    this._layout = described ? described.raw : o.raw;
    this.names = typeof names === 'string' ? readNames(names, enumName) : names;
    this._lib = lib;
    const p = o.copy;
    const desc = malloc(W.ox_mkn_buffer.sizeof);
    dv().setUint32(desc + W.ox_mkn_buffer.data, p, true);
    dv().setUint32(desc + W.ox_mkn_buffer.length, this._size, true);
    this._data = p;
    this._desc = desc;
    this._held = { lib, data: p, desc };
    blobRegistry.register(this, this._held, this);
    try {
      this._records = Object.freeze(this._walk());
    } catch (e) {
      this.close();
      throw e;
    }
  }

  // The bytes given, opened with another key than the blob's (made once a key).
  _openedWith(key) {
    const hex = Array.from(key, (b) => b.toString(16).padStart(2, '0')).join('');
    this._openings ??= new Map();
    if (!this._openings.has(hex)) this._openings.set(hex, opened(this._own, key).bytes);
    return this._openings.get(hex);
  }

  _live() {
    if (!this._data) throw new ClosedError('the blob is closed');
    if (this._lib !== lib) throw new ClosedError('the blob belongs to a module replaced by init()');
    return this;
  }

  // The blob's bytes in module memory, a view made afresh on each use (a
  // view is void once the memory grows: never held across an allocation).
  get _bytes() {
    return new Uint8Array(lib.memory.buffer, this._data, this._size);
  }

  /** A copy of the host-order bytes (as toBytes()). */
  get bytes() {
    return this._live()._bytes.slice();
  }

  /** The records in chain order. */
  get records() {
    return this._live()._records;
  }

  // The library's batched walk (ox_mkn_walk_many) of the host-order copy,
  // whose records the library has found to tile it: 16-byte record refs,
  // REFS a call, each placed by ox_mkn_record_place.
  _walk() {
    const REFS = 512;
    const records = [];
    const R = W.ox_mkn_record_ref;
    withMemory([W.ox_mkn_walk.sizeof, R.sizeof * REFS, 4, INSPECTION_SIZE], (walk, refs, count, layout) => {
      u8().set(this._layout, layout);
      const broken = () => new BadDataError(Result.badData, messageAt(this._desc));
      if (lib.x.ox_mkn_walk_begin(walk, this._desc) !== Result.ok) throw broken();
      for (;;) {
        const code = lib.x.ox_mkn_walk_many(walk, refs, REFS, count);
        const d = dv();
        if (code === Result.end) break;
        if (code !== Result.ok) throw broken();
        for (let n = d.getUint32(count, true), ref = refs; n > 0; n--, ref += R.sizeof) {
          const offset = d.getUint32(ref + R.payload_offset, true) - RECORD_HEADER_SIZE;
          records.push(new Record(this, offset, d.getUint32(ref + R['header.size'], true), d.getUint8(ref + R['header.data_format']),
            d.getUint8(ref + R['header.key_id']), d.getUint16(ref + R['header.name_id'], true), null,
            lib.x.ox_mkn_record_place(layout, offset)));
        }
      }
    });
    if (this.names) this.names.names(records.map((r) => r.nameId)).forEach((name, i) => { records[i].name = name; });
    return records;
  }

  /** The six header words. */
  get header() {
    const bytes = this._live()._bytes;
    const d = new DataView(bytes.buffer, bytes.byteOffset, BLOB_HEADER_SIZE);
    const w = (i) => d.getUint32(4 * i, true);
    return { magic: w(0), size: w(1), version1: w(2), version2: w(3), flags: w(4), checksum: w(5) };
  }

  get length() {
    return this.records.length;
  }
  [Symbol.iterator]() {
    return this.records[Symbol.iterator]();
  }

  /** The first record with this name (a name from the table, or a name id), of this format if given; or null. */
  find(name, format = null) {
    const id = typeof name === 'string' ? null : name;
    return this.records.find((r) => (id === null ? r.name === name : r.nameId === id) && (format === null || r.format === format)) ?? null;
  }

  /**
   * The values of every plain record (key id 0) in a few typed arrays, one
   * copy of each value: the records grouped by format and element count,
   * each group as { format, count, values: one typed array of the format's
   * element type holding its records' values one after another (record i's
   * at values.subarray(i * count, (i + 1) * count)), index: the records'
   * positions in `records`, offset: their offsets, nameId: their name ids },
   * the groups in the order of their first record.  asFloat gives Float64Array
   * values, the fixed-point formats scaled, as Record.values does.  Scrambled
   * records are left out: read them with Record.values(key).
   */
  arrays({ asFloat = false } = {}) {
    const records = this.records;
    const groups = new Map();
    records.forEach((r, i) => {
      if (r.keyId !== 0) return;
      const info = formatInfo(r.format);
      const count = Math.floor(r.payloadSize / info.type.BYTES_PER_ELEMENT);
      const id = r.format * 2 ** 32 + count;
      let g = groups.get(id);
      if (!g) groups.set(id, (g = { info, count, index: [] }));
      g.index.push(i);
    });
    const own = this._bytes; // formatInfo above may have grown the memory
    return [...groups.values()].map(({ info, count, index }) => {
      const size = info.type.BYTES_PER_ELEMENT;
      const length = count * size;
      const bytes = new Uint8Array(index.length * length);
      const offset = new Uint32Array(index.length);
      const nameId = new Uint16Array(index.length);
      index.forEach((i, row) => {
        const r = records[i];
        const start = r.offset + RECORD_HEADER_SIZE;
        bytes.set(own.subarray(start, start + length), row * length);
        offset[row] = r.offset;
        nameId[row] = r.nameId;
      });
      let values = new info.type(bytes.buffer, 0, index.length * count);
      if (asFloat) {
        if (info.kind === Kind.chars) throw new TypeError('a char record has no numbers');
        values = Float64Array.from(values, Number);
        if (info.scale !== 1) for (let k = 0; k < values.length; k++) values[k] /= info.scale;
      }
      return { format: info.format, count, values, index: Uint32Array.from(index), offset, nameId };
    });
  }

  /** The values of the record find(name, format) gives (see Record.values). */
  values(name, format = null, key = null, options = {}) {
    const r = this.find(name, format);
    if (!r) throw new BadArgumentError(Result.badArgument, `no record ${name}`);
    return r.values(key, options);
  }

  /**
   * The library's dump (ox_mkn_print_record) as text: one line per record,
   * named from header text when given (else from none), scrambled records
   * under `key` descrambled.  nameFilter 0 shows every named record.
   */
  dump({ headerText = null, enumName = null, nameFilter = 0, key = this.key } = {}) {
    this._live();
    const k = putKey(key);
    lib.out = [];
    // The dump reads the declaration the names come from everywhere else:
    // the text is cut where ox_mkn_read_names says.
    const print = (t, e) => {
      check(lib.x.ox_mkn_print_record(this._desc, t, e, nameFilter >>> 0, 0, k), 'cannot dump the blob');
      return new TextDecoder().decode(concat(lib.out));
    };
    try {
      if (headerText == null) return print(0, 0);
      return withNames(headerText, enumName, null, (table, prefixEnd, t, e) => {
        u8()[t + prefixEnd] = 0;
        return print(t, e);
      });
    } finally {
      lib.out = [];
      freeAll(k);
    }
  }

  /**
   * The JSON document of the blob (ox_mkn_write_json), the text `mknt json`
   * writes: records named by the blob's names, those scrambled under its key
   * with their values as well.  A string, since JSON.parse would round the
   * 64-bit integers past 2^53; JSON.stringify(blob) therefore gives it as one
   * JSON string.
   */
  toJSON() {
    this._live();
    const chunks = [];
    const k = putKey(this.key);
    // The library describes a blob in its own byte order: the bytes given.
    const own = this._own ? putBlob(this._own) : { data: 0, desc: this._desc };
    const document = (table) => withCallback('write', (text, length) => {
      chunks.push(u8().slice(text, text + length));
    }, () => lib.x.ox_mkn_write_json(own.desc, table, k, 0, lib.writeFn, 0));
    try {
      const names = this.names;
      check(names ? withTable(names.headerText, names.enumName, document) : document(0), 'cannot write the JSON document');
    } finally {
      freeAll(k);
      if (this._own) freeAll(own.data, own.desc);
    }
    return new TextDecoder().decode(concat(chunks));
  }

  /** A copy of the blob's bytes. */
  toBytes() {
    return this._live()._bytes.slice();
  }

  /** Frees the module memory; every use of the blob or its records afterwards throws a ClosedError.  Safe to call twice. */
  close() {
    if (!this._data) return;
    blobRegistry.unregister(this);
    if (this._lib === lib) freeAll(this._data, this._desc);
    this._data = 0;
    this._desc = 0;
  }
}

// ---------------------------------------------------------------------------
// Comparing two blobs

const DIFF_FIELDS = ['size', 'version1', 'version2', 'flags', 'checksum'];
// A report's text, kept by diff() out of the report's own properties.
const DIFF_TEXT = Symbol('diffText');
const COMPARED = ['values', 'text', 'stored bytes'];

// ox_mkn_diff_entry and its sides in the module's memory.
const D = W.ox_mkn_diff_entry;
function diffSide(d, at) {
  const S = W.ox_mkn_diff_side;
  return { offset: d.getUint32(at + S.offset, true), size: d.getUint32(at + S.size, true), keyId: d.getUint32(at + S.key_id, true),
    elements: d.getUint32(at + S.elements, true) };
}
function diffValue(d, at, kind) {
  if (kind === 3) return d.getFloat64(at, true);
  const v = kind === 1 ? d.getBigInt64(at, true) : d.getBigUint64(at, true);
  return v >= -(2n ** 53n) && v <= 2n ** 53n ? Number(v) : v;
}

/**
 * Compares two blobs as `mknt diff` does (ox_mkn_diff): records paired by
 * format and name id in chain order, contents descrambled by key where it
 * fits, at most cap element differences a record.  before and after: Blobs
 * or the bytes of host-order blobs.  The report:
 *   { equal, header: [{ field, old, new }],
 *     records: [{ change: 'removed' | 'added' | 'changed', format, nameId, occurrence,
 *                 old?: side, new?: side (side: { offset, size, keyId, elements }),
 *                 and for a changed pair: compared: 'values' | 'text' | 'stored bytes',
 *                 differences: [{ index, old, new }] (null for an element one side lacks),
 *                 more, tailDiffers, text: { old, new } (the bytes, when texts differ) or null }] }
 * Values are numbers, a bigint for an integer past 2^53.  diffText(report)
 * gives the report as `mknt diff` prints it.
 */
export function diff(before, after, { key = null, cap = 8 } = {}) {
  need();
  return withSides(before, after, (descBefore, descAfter) => {
    const k = putKey(key);
    const result = { equal: true, header: [], records: [] };
    let current = null;
    let text = null;
    const entry = (e) => {
      const d = dv();
      const kind = d.getUint32(e + D.kind, true);
      if (kind === 1) {
        result.header.push({ field: DIFF_FIELDS[d.getUint32(e + D.field, true)], old: d.getUint32(e + D.before_value, true),
          new: d.getUint32(e + D.after_value, true) });
      } else if (kind >= 2 && kind <= 4) {
        current = { change: ['removed', 'added', 'changed'][kind - 2], format: d.getUint32(e + D.format, true),
          nameId: d.getUint32(e + D.name_id, true), occurrence: d.getUint32(e + D.occurrence, true),
          filler: d.getUint32(e + D.filler, true) !== 0 };
        if (kind !== 3) current.old = diffSide(d, e + D.before);
        if (kind !== 2) current.new = diffSide(d, e + D.after);
        if (kind === 4) {
          Object.assign(current, { compared: COMPARED[d.getUint32(e + D.compared, true)], differences: [], more: d.getUint32(e + D.more, true),
            tailDiffers: d.getUint32(e + D.tail_differs, true) !== 0, text: null });
          text = d.getUint32(e + D.text_differs, true) ? { old: [], new: [] } : null;
        }
        result.records.push(current);
      } else if (kind === 5) {
        const kind = d.getUint32(e + D.value_kind, true);
        const present = d.getUint32(e + D.present, true);
        current.differences.push({ index: d.getUint32(e + D.index, true), old: present & 1 ? diffValue(d, e + D.before_value, kind) : null,
          new: present & 2 ? diffValue(d, e + D.after_value, kind) : null });
      } else if (kind === 6 || kind === 7) {
        const p = d.getUint32(e + D.text, true);
        text[kind === 6 ? 'old' : 'new'].push(u8().slice(p, p + d.getUint32(e + D.text_length, true)));
        current.text = text;
      }
    };
    let shown;
    try {
      check(withCallback('entry', entry, () => lib.x.ox_mkn_diff(descBefore, descAfter, k, cap >>> 0, lib.diffFn, 0)),
        'cannot compare the blobs');
      shown = writeDiff(descBefore, descAfter, 0, k, cap);
    } finally {
      freeAll(k);
    }
    for (const r of result.records) if (r.text) r.text = { old: concat(r.text.old), new: concat(r.text.new) };
    result.equal = result.header.length === 0 && result.records.length === 0;
    Object.defineProperty(result, DIFF_TEXT, { value: shown });
    return result;
  });
}

// The text of ox_mkn_write_diff for two blob descriptors in module memory
// (the library writes ASCII: every other byte as \xNN).
function writeDiff(before, after, table, key, cap) {
  const chunks = [];
  check(withCallback('write', (text, length) => {
    chunks.push(u8().slice(text, text + length));
  }, () => lib.x.ox_mkn_write_diff(before, after, table, key, cap >>> 0, 0, lib.writeFn, 0)), 'cannot compare the blobs');
  return new TextDecoder().decode(concat(chunks));
}

// Runs fn(desc of before, desc of after) over module copies of blobs given as bytes.
function withSides(before, after, fn) {
  const sides = [before, after].map((b) => (b instanceof Blob ? { desc: b._live()._desc, own: null } : null));
  try {
    for (const [i, b] of [before, after].entries()) {
      if (!sides[i]) {
        const own = putBlob(asBytes(b));
        sides[i] = { desc: own.desc, own };
      }
    }
    return fn(sides[0].desc, sides[1].desc);
  } finally {
    for (const s of sides) if (s?.own) freeAll(s.own.data, s.own.desc);
  }
}

/**
 * The text `mknt diff` prints (empty for equal blobs), written by the
 * library (ox_mkn_write_diff): diffText(before, after, { key, names, enumName,
 * cap }) compares two Blobs or host-order blobs' bytes, records labelled by
 * names (header text or a table from readNames) as `mknt diff --names`
 * labels them; diffText(report) gives the text of a report of diff().
 */
export function diffText(before, after, { key = null, names = null, enumName = null, cap = 8 } = {}) {
  if (after === undefined && before && typeof before === 'object' && 'records' in before) {
    if (!(DIFF_TEXT in before)) throw new TypeError('diffText(report) takes a report diff() made; diffText(before, after) compares two blobs');
    return before[DIFF_TEXT];
  }
  need();
  return withSides(before, after, (a, b) => {
    const k = putKey(key);
    try {
      const write = (table) => writeDiff(a, b, table, k, cap);
      if (names === null) return write(0);
      const [text, name] = typeof names === 'string' ? [names, enumName] : [names.headerText, names.enumName];
      return withTable(text, name, (table) => write(table));
    } finally {
      freeAll(k);
    }
  });
}

// ---------------------------------------------------------------------------
// Stores

const storeRegistry = new FinalizationRegistry((held) => {
  if (held.lib === lib) lib.x.ox_mkn_uninit(held.context);
});

// A library value report (ox_mkn_value_report) at p.
const V = W.ox_mkn_value_report;
function valueReport(p) {
  const d = dv();
  const valueKind = d.getUint32(p + V.value_kind, true);
  const at = p + V.stored;
  const stored = valueKind === 3 ? d.getFloat64(at, true) : valueKind === 1 ? d.getBigInt64(at, true) : d.getBigUint64(at, true);
  return { status: d.getUint32(p + V.status, true), index: d.getUint32(p + V.index, true), stored };
}

const VALUES = Object.freeze({ exact: 0, rounded: 1, outOfRange: 2, notANumber: 3, wrongKind: 5 });

/**
 * The payload of values for a format, through the library's encoders and its
 * one rounding rule (ox_mkn_encode_doubles, _int64s, _uint64s, _chars).
 * Returns { bytes, count, rounded: [{ index, stored }] }: the fixed-point
 * values stored as the nearest value the format holds.  Throws an MknError
 * with the library's code for a value it refuses, and for a number that is
 * not whole in an integer format.
 */
function encode(format, values) {
  const info = formatInfo(format);
  const name = info.name;
  if (typeof values === 'string' || (values instanceof Uint8Array && info.kind === Kind.chars)) {
    const bytes = typeof values === 'string' ? new TextEncoder().encode(values) : values;
    const data = putBytes(bytes);
    try {
      return withMemory([Math.max(bytes.length, 1), V.sizeof], (dest, report) => {
        dv().setUint32(report + V.struct_size, V.sizeof, true);
        const code = lib.x.ox_mkn_encode_chars(format, data, bytes.length, dest, bytes.length, report);
        if (code !== Result.ok) throw errorFor(code, `a ${name} record takes numbers, not a string`);
        return { bytes: u8().slice(dest, dest + bytes.length), count: bytes.length, rounded: [] };
      });
    } finally {
      freeAll(data);
    }
  }
  // A typed array of the format's own element type is its stored elements.
  if (ArrayBuffer.isView(values) && values.constructor === info.type) {
    return { bytes: new Uint8Array(values.buffer, values.byteOffset, values.byteLength), count: values.length, rounded: [] };
  }
  const items = Array.from(values);
  const size = info.elementSize;
  const integers = info.kind !== Kind.float && info.kind !== Kind.fixed;
  const out = new Uint8Array(items.length * size);
  const rounded = [];
  withMemory([8, 8, V.sizeof], (given, dest, report) => {
    const d = dv();
    items.forEach((v, i) => {
      d.setUint32(report + V.struct_size, V.sizeof, true);
      let code;
      if (typeof v === 'bigint') {
        if (v < -(2n ** 63n) || v >= 2n ** 64n) throw new BadDataError(Result.badData, `value ${v} is out of range for ${name}`);
        if (v < 0n) {
          d.setBigInt64(given, v, true);
          code = lib.x.ox_mkn_encode_int64s(format, given, 1, dest, 8, report);
        } else {
          d.setBigUint64(given, v, true);
          code = lib.x.ox_mkn_encode_uint64s(format, given, 1, dest, 8, report);
        }
      } else if (typeof v === 'number') {
        d.setFloat64(given, v, true);
        code = lib.x.ox_mkn_encode_doubles(format, given, 1, dest, 8, report);
      } else {
        throw new TypeError(`value ${typeof v === 'string' ? JSON.stringify(v) : String(v)} is not a number`);
      }
      const r = valueReport(report);
      if (code !== Result.ok) {
        const why = r.status === VALUES.notANumber ? `is not a number, which ${name} cannot hold` : `is out of range for ${name}`;
        throw errorFor(code, `value ${v} ${why}`);
      }
      if (r.status === VALUES.rounded && integers) throw new BadDataError(Result.badData, `value ${v} is not an integer, as ${name} needs`);
      if (r.status === VALUES.rounded && info.kind === Kind.fixed) rounded.push({ index: i, stored: r.stored });
      out.set(u8().subarray(dest, dest + size), i * size);
    });
  });
  return { bytes: out, count: items.length, rounded };
}

// An unsigned integer of at most `bits` bits that a C parameter takes, or a BadArgumentError.
function unsigned(value, bits, what) {
  if (!Number.isInteger(value) || value < 0 || value >= 2 ** bits) throw new BadArgumentError(Result.badArgument, `${what} is ${value}, outside 0..${2 ** bits - 1}`);
  return value;
}

/**
 * A writable store (ox_mkn_init): records in two sections, prepared into a
 * blob.  close() frees it (also `using`, and the garbage collector).
 */
export class Store {
  constructor({ flags = 0, section1 = 4096, section2 = 0 } = {}) {
    need();
    unsigned(flags, 32, 'flags');
    unsigned(section1, 32, 'section 1\'s capacity');
    unsigned(section2, 32, 'section 2\'s capacity');
    this._lib = lib;
    /** Warnings of add(): fixed-point values stored as the nearest value the format holds. */
    this.warnings = [];
    this._context = lib.x.ox_mkn_init(flags >>> 0, section1 >>> 0, section2 >>> 0);
    if (!this._context) throw new MknError(Result.noMemory, 'cannot create a store');
    storeRegistry.register(this, { lib, context: this._context }, this);
  }

  /** A store holding a blob's records in section 1 (ox_mknt_to_mkn). */
  static fromBytes(bytes) {
    need();
    const store = Object.create(Store.prototype);
    const { data, desc } = putBlob(asBytes(bytes));
    try {
      store._lib = lib;
      store.warnings = [];
      store._context = lib.x.ox_mknt_to_mkn(desc);
    } finally {
      freeAll(data, desc);
    }
    if (!store._context) throw new BadDataError(Result.badData, 'cannot make a store of these bytes');
    storeRegistry.register(store, { lib, context: store._context }, store);
    return store;
  }

  _live() {
    if (!this._context) throw new ClosedError('the store is closed');
    if (this._lib !== lib) throw new ClosedError('the store belongs to a module replaced by init()');
    return this._context;
  }

  /**
   * Adds or replaces a record (ox_mkn_add_record).  values: numbers (BigInts
   * too), a typed array, or a string for char, encoded by the library: a
   * fixed-point format takes real numbers (0.5, not its raw 32768), stored as
   * the nearest value it holds (halves away from zero) with a message in
   * `warnings`, or refused with `exact: true`; a typed array of the format's
   * own element type (Int32Array for s16q16) is taken as the stored elements
   * as they are.  A value the format cannot hold, a number that is not whole
   * for an integer format and a string for a numeric format are refused with
   * the library's code (an MknError); a name beyond 16 bits, a section other
   * than 1 or 2, a format beyond 0..255 with a BadArgumentError.
   */
  add(format, name, values, { section = 1, key = null, exact = false } = {}) {
    const context = this._live();
    unsigned(format, 8, 'the format');
    unsigned(name, 16, 'the name id');
    if (section !== 1 && section !== 2) throw new BadArgumentError(Result.badArgument, `section is 1 or 2, not ${section}`);
    const { bytes, count, rounded } = encode(format, values);
    const items = rounded.length ? Array.from(values) : [];
    const messages = rounded.map((r) => `value ${items[r.index]} cannot be held exactly by ${formatName(format)}: it is stored as ${r.stored}`);
    if (exact && messages.length) throw new BadDataError(Result.badData, messages[0]);
    const data = putBytes(bytes);
    const k = putKey(key);
    try {
      check(lib.x.ox_mkn_add_record(context, format, (name | (section === 2 ? Section.two : 0)) >>> 0, data, count, k),
        `cannot add record ${name}`);
    } finally {
      freeAll(data, k);
    }
    this.warnings.push(...messages);
    return this;
  }

  /** Removes a record (ox_mkn_delete_record). */
  delete(format, name, { section = 1 } = {}) {
    check(lib.x.ox_mkn_delete_record(this._live(), format >>> 0, (name | (section === 2 ? Section.two : 0)) >>> 0),
      `no record ${name} of format ${format}`);
    return this;
  }

  /** The blob (ox_mkn_prepare), a copy: both sections with section 2, else section 1 only. */
  prepare({ section = 2 } = {}) {
    const context = this._live();
    const B = W.ox_mkn_buffer;
    return withMemory([B.sizeof], (view) => {
      lib.x.ox_mkn_prepare(view, context, section === 2 ? Section.two : Section.one);
      const d = dv();
      const p = d.getUint32(view + B.data, true);
      return u8().slice(p, p + d.getUint32(view + B.length, true));
    });
  }

  /**
   * The blob (as prepare gives it) with the store's own description of it
   * (ox_mkn_prepare_described): { bytes, inspection }, whose sections and
   * filler are the ones the store made (a record of format none and name 0
   * the store holds at the end of section 1 is a record, not the filler).
   */
  prepareDescribed({ section = 2 } = {}) {
    const { bytes, inspection } = this._described(section);
    return { bytes, inspection };
  }

  _described(section) {
    const context = this._live();
    const B = W.ox_mkn_buffer;
    return withMemory([B.sizeof, INSPECTION_SIZE], (view, out) => {
      u8().fill(0, out, out + INSPECTION_SIZE);
      dv().setUint32(out, INSPECTION_SIZE, true);
      check(lib.x.ox_mkn_prepare_described(context, section === 2 ? Section.two : Section.one, view, out), 'cannot prepare the store');
      const d = dv();
      const p = d.getUint32(view + B.data, true);
      return { bytes: u8().slice(p, p + d.getUint32(view + B.length, true)), inspection: readInspection(out), raw: inspectionBytes(out) };
    });
  }

  /** The prepared blob as a Blob (options as for Blob) whose records know their sections and filler from the store. */
  toBlob(options = {}) {
    const described = this._described(2);
    return new Blob(described.bytes, options, described);
  }

  close() {
    if (!this._context) return;
    storeRegistry.unregister(this);
    if (this._lib === lib) lib.x.ox_mkn_uninit(this._context);
    this._context = 0;
  }
}

// `using` where the runtime has Symbol.dispose.
if (typeof Symbol.dispose === 'symbol') {
  Blob.prototype[Symbol.dispose] = Blob.prototype.close;
  Store.prototype[Symbol.dispose] = Store.prototype.close;
}

// The same classes under names that neither shadow nor are shadowed by the
// DOM's Blob and TypeScript's Record<K, V>.
export const MkntBlob = Blob;
export const MkntRecord = Record;
export const MkntStore = Store;

/** The module's memory in bytes (for tests that watch it). */
export function moduleMemorySize() {
  return need().memory.buffer.byteLength;
}

// Types of ox-mkn (index.js).

export declare const Result: Readonly<{
  ok: 0; end: 1; noRoom: 4; badData: 8; noMemory: 16; badArgument: 32; stopped: 64; needsKey: 128; wrongKey: 256;
}>;
/** What a format's elements are (the header's ox_mkn_kind_*). */
export declare const Kind: Readonly<{ none: 0; signed: 1; unsigned: 2; float: 3; fixed: 4; chars: 5 }>;
export declare const Format: Readonly<{
  none: 0; s8: 1; u8: 2; s16: 3; u16: 4; s32: 5; u32: 6; s64: 7; u64: 8; char: 9;
  f32: 14; f64: 15; u16q16: 16; s16q16: 17; u8q8: 18; s8q8: 19;
}>;
export declare const Section: Readonly<{ one: 0; two: 0x10000 }>;

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;
/** 16 bytes, or 32 hex digits. */
export type Key = Bytes | string;

export declare class MknError extends Error {
  constructor(code: number, detail?: string);
  readonly code: number;
  /** The library's name of the result code, e.g. "ox_mkn_bad_data". */
  readonly resultName: string;
  readonly detail: string | undefined;
}
export declare class NoRoomError extends MknError {}
export declare class BadDataError extends MknError {}
export declare class BadArgumentError extends MknError {}
/** code: Result.needsKey (no key) or Result.wrongKey (a key of another key id). */
export declare class ScrambledError extends MknError {}
/** A Blob or Store used after close() (code Result.badArgument). */
export declare class ClosedError extends BadArgumentError {
  constructor(detail?: string);
}

/** Loads the module: a URL, a path (Node), its bytes or a compiled module; by default ox_mkn.wasm beside index.js. */
export declare function init(source?: ModuleURL | string | Bytes | CompiledModule): Promise<void>;
// The host's own types where its library declares them (the DOM's, or
// @types/node's), and nothing where it does not: the declarations check
// under a DOM configuration and under a bare ES2022 one alike.
type Host = typeof globalThis;
/** The host's URL class instance, where the host declares one. */
export type ModuleURL = Host extends { URL: { prototype: infer U } } ? U : never;
/** A compiled WebAssembly.Module, where the host declares WebAssembly. */
export type CompiledModule = Host extends { WebAssembly: { Module: { prototype: infer M } } } ? M : never;

export declare function keyBytes(key: Key | null | undefined): Uint8Array | null;
export declare function keyId(key: Key | null | undefined): number;
export declare function elementSize(format: number): number;
/** A format from the library's one format table. */
export interface FormatInfo {
  readonly format: number;
  readonly name: string;
  readonly elementSize: number;
  readonly kind: number;
  readonly isSigned: boolean;
  readonly fractionBits: number;
  /** 2^fractionBits for fixed point, else 1. */
  readonly scale: number;
  /** The typed array of its stored elements (a fixed-point format's raw integers). */
  readonly type: Int8ArrayConstructor | Uint8ArrayConstructor | Int16ArrayConstructor | Uint16ArrayConstructor |
    Int32ArrayConstructor | Uint32ArrayConstructor | BigInt64ArrayConstructor | BigUint64ArrayConstructor |
    Float32ArrayConstructor | Float64ArrayConstructor;
}
export declare function formatInfo(format: number): FormatInfo;
export declare function formatName(format: number): string;
export declare function formatByName(name: string): number | null;
export declare function resultName(code: number): string;
export declare function libraryVersion(): { number: number; text: string };
export declare function moduleMemorySize(): number;

/** Rewrites the caller's bytes in the other byte order; the records converted under another key. */
export declare function changeByteOrderInPlace(bytes: Bytes, key?: Key | null): number;
/** changeByteOrderInPlace under its earlier name. */
export declare const changeByteOrder: typeof changeByteOrderInPlace;
/** A converted copy; the bytes given are not changed. */
export declare function swapByteOrder(bytes: Bytes, key?: Key | null): Uint8Array;

/** What the library makes of bytes (ox_mkn_inspect); see inspect(). */
export interface Inspection {
  structSize: number;
  byteOrder: 'none' | 'host' | 'opposite';
  /** ox_mkn_problem: 0 for a valid blob. */
  problem: number;
  problemOffset: number;
  length: number;
  magic: number;
  size: number;
  version1: number;
  version2: number;
  flags: number;
  checksum: number;
  byteSum: number;
  wordSum: number;
  checksumRule: number;
  recordCount: number;
  layout: 'unknown' | 'one_section' | 'filler' | 'two_sections' | 'none' | string;
  section1Records: number;
  section1End: number;
  fillerOffset: number;
  /** 0: no filler. */
  fillerSize: number;
  section2Offset: number;
  section2Records: number;
}
/** ox_mkn_inspect of the bytes, with the problem in the library's words. */
export declare function inspect(bytes: Bytes): Inspection & { message: string };
/** The problem of bytes in the words mknt prints (ox_mkn_problem_message). */
export declare function problemMessage(bytes: Bytes, available?: number): string;
/** A host-order copy of a readable blob in either byte order (ox_mkn_open_blob). */
export declare function openBytes(bytes: Bytes, key?: Key | null): { bytes: Uint8Array; inspection: Inspection; otherKeys: number };

export interface FoundBlob {
  offset: number;
  size: number;
  recordCount: number;
  byteOrder: 'host' | 'opposite';
  /** 1: the byte sum holds, 2: the word sum, 3: both. */
  checksumRule: number;
}
export declare function findBlobs(bytes: Bytes): FoundBlob[];
/** A stream of bytes: chunks from an async or sync iterable (a Node Readable), a ReadableStream, or a File / DOM Blob. */
export type ByteStream = AsyncIterable<Bytes> | Iterable<Bytes> | { getReader(): unknown } | { stream(): unknown };
/**
 * The blobs of a stream, as findBlobs finds them in the same bytes whole, yielded as it is read
 * through the library's finder one window at a time: memory bounded by the window and the
 * candidate being judged.  length: the stream's length when known.
 */
export declare function scanBlobs(source: ByteStream, options?: { windowSize?: number; length?: number | null }): AsyncGenerator<FoundBlob, void, undefined>;
/** scanBlobs collected into one array. */
export declare function findBlobsIn(source: ByteStream, options?: { windowSize?: number; length?: number | null }): Promise<FoundBlob[]>;

export interface NameEntry {
  name: string;
  value: number;
  valueInText: boolean;
  nameBegin: number;
  nameEnd: number;
}
/** Where a C compiler reads a names header otherwise than the table (the library's words, as mknt prints them). */
export interface NameWarning {
  /** What it is about: 'dropped', 'hidden', 'replaced', 'read_otherwise', 'wrapped', 'no_declaration', ... */
  kind: string;
  /** The header's 1-based line; 0 for the text as a whole. */
  line: number;
  message: string;
  /** The other line the message names, or 0. */
  relatedLine: number;
}
export declare class Names {
  constructor(headerText: string, enumName: string | null, entries: NameEntry[], warnings?: NameWarning[],
    prefixEnd?: number | null);
  readonly headerText: string;
  readonly enumName: string | null;
  readonly entries: NameEntry[];
  readonly warnings: NameWarning[];
  readonly prefixEnd: number | null;
  names(ids: number[]): (string | null)[];
  name(id: number): string | null;
}
export declare function readNames(headerText: string, enumName?: string | null,
  onWarning?: ((warning: NameWarning) => void) | null): Names | null;

export type Values =
  | Int8Array | Uint8Array | Int16Array | Uint16Array | Int32Array | Uint32Array
  | BigInt64Array | BigUint64Array | Float32Array | Float64Array;

export declare class Record {
  readonly offset: number;
  readonly size: number;
  readonly format: number;
  readonly keyId: number;
  readonly nameId: number;
  readonly name: string | null;
  readonly payloadSize: number;
  readonly scrambled: boolean;
  /** The filler, as the blob's layout or its store names it. */
  readonly isFiller: boolean;
  /** 1 or 2 as the layout or the store names it (the filler: 1); null when unknown. */
  readonly section: 1 | 2 | null;
  readonly count: number;
  readonly stored: Uint8Array;
  payload(key?: Key | null): Uint8Array;
  values(key?: Key | null, options?: { asFloat?: false }): Values;
  values(key: Key | null | undefined, options: { asFloat: true }): Float64Array;
}

export interface BlobOptions {
  /** Header text to read names from, or a table from readNames. */
  names?: string | Names | null;
  enumName?: string | null;
  key?: Key | null;
  verifyChecksum?: boolean;
}

export interface BlobHeader {
  magic: number;
  size: number;
  version1: number;
  version2: number;
  flags: number;
  checksum: number;
}

/** One group of Blob.arrays(): records of one format and element count. */
export interface ArrayGroup {
  format: number;
  /** Elements a record. */
  count: number;
  /** The records' values one after another: record i's at subarray(i * count, (i + 1) * count). */
  values: Values | Float64Array;
  /** The records' positions in Blob.records. */
  index: Uint32Array;
  offset: Uint32Array;
  nameId: Uint16Array;
}

export declare class Blob implements Iterable<Record> {
  constructor(data: Bytes, options?: BlobOptions);
  /** A copy of the host-order bytes the library opened (as toBytes()). */
  readonly bytes: Uint8Array;
  /** The byte order of the bytes given. */
  readonly byteOrder: 'host' | 'opposite';
  /** The library's description of the bytes given, or the store's of its blob. */
  readonly inspection: Inspection;
  readonly key: Uint8Array | null;
  readonly names: Names | null;
  readonly records: readonly Record[];
  readonly header: BlobHeader;
  readonly length: number;
  [Symbol.iterator](): Iterator<Record>;
  find(name: string | number, format?: number | null): Record | null;
  /**
   * Every plain record's values (key id 0) grouped by format and element
   * count, one typed array a group, one copy of each value; scrambled records
   * are left out.
   */
  arrays(options?: { asFloat?: boolean }): ArrayGroup[];
  values(name: string | number, format?: number | null, key?: Key | null, options?: { asFloat?: boolean }): Values;
  dump(options?: { headerText?: string | null; enumName?: string | null; nameFilter?: number; key?: Key | null }): string;
  /** The JSON document `mknt json` writes (ox_mkn_write_json), as text. */
  toJSON(): string;
  toBytes(): Uint8Array;
  /** Frees the blob's module memory; every use afterwards throws a ClosedError. */
  close(): void;
  /** close(), for `using`. */
  [Symbol.dispose](): void;
}

/** A record as one side of a difference sees it. */
export interface DiffSide {
  offset: number;
  /** Header included. */
  size: number;
  keyId: number;
  /** Whole elements of its format. */
  elements: number;
}
/** An element's value: a bigint for an integer past 2^53. */
export type DiffValue = number | bigint;
export interface ElementDifference {
  index: number;
  /** null for an element past that side's end. */
  old: DiffValue | null;
  new: DiffValue | null;
}
export interface RecordDifference {
  change: 'removed' | 'added' | 'changed';
  format: number;
  nameId: number;
  /** 1 for the pair's first record in chain order, 2 ... */
  occurrence: number;
  /** The record is its blob's filler (both are, for a changed pair), as the library's layout names it. */
  filler: boolean;
  old?: DiffSide;
  new?: DiffSide;
  /** Changed pairs only from here on. */
  compared?: 'values' | 'text' | 'stored bytes';
  differences?: ElementDifference[];
  /** Elements that differ past the cap. */
  more?: number;
  tailDiffers?: boolean;
  /** A character record's two texts, when they differ. */
  text?: { old: Uint8Array; new: Uint8Array } | null;
}
export interface DiffReport {
  equal: boolean;
  header: { field: 'size' | 'version1' | 'version2' | 'flags' | 'checksum'; old: number; new: number }[];
  records: RecordDifference[];
}
/** Compares two host-order blobs as `mknt diff` does (ox_mkn_diff). */
export declare function diff(before: Blob | Bytes, after: Blob | Bytes, options?: { key?: Key | null; cap?: number }): DiffReport;
/** A report of diff() as the text `mknt diff` prints (the library's, ox_mkn_write_diff). */
export declare function diffText(report: DiffReport): string;
/**
 * Two blobs compared as the text `mknt diff` prints (ox_mkn_write_diff): empty
 * for equal blobs; records labelled by names as `mknt diff --names` labels them.
 */
export declare function diffText(before: Blob | Bytes, after: Blob | Bytes,
  options?: { key?: Key | null; names?: string | Names | null; enumName?: string | null; cap?: number }): string;

export type AddValues = ArrayLike<number | bigint> | Values | string;

export declare class Store {
  constructor(options?: { flags?: number; section1?: number; section2?: number });
  static fromBytes(bytes: Bytes): Store;
  /** Fixed-point values stored as the nearest value the format holds, one message each. */
  warnings: string[];
  add(format: number, name: number, values: AddValues, options?: { section?: 1 | 2; key?: Key | null; exact?: boolean }): this;
  delete(format: number, name: number, options?: { section?: 1 | 2 }): this;
  prepare(options?: { section?: 1 | 2 }): Uint8Array;
  /** prepare() with the store's own description of the blob (ox_mkn_prepare_described). */
  prepareDescribed(options?: { section?: 1 | 2 }): { bytes: Uint8Array; inspection: Inspection };
  toBlob(options?: BlobOptions): Blob;
  /** Frees the store's module memory; every use afterwards throws a ClosedError. */
  close(): void;
  /** close(), for `using`. */
  [Symbol.dispose](): void;
}

declare global {
  // Symbol.dispose and Disposable, which lib esnext.disposable and
  // @types/node declare alike, for a configuration that declares neither
  // (the runtime has Symbol.dispose from Node 20), so that `using` compiles.
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
  interface Disposable {
    [Symbol.dispose](): void;
  }
}

/**
 * The same classes under names no global shadows or is shadowed by: the
 * DOM's Blob and TypeScript's Record<K, V> keep their meaning in a module
 * that imports these.
 */
export { Blob as MkntBlob, Record as MkntRecord, Store as MkntStore };

/**
 * The wasm32 layouts of the header's structs the package reads and fills in
 * module memory: sizeof and each field's offsetof by its C name.
 */
export declare const WASM32_LAYOUTS: Readonly<{ [struct: string]: Readonly<{ sizeof: number; [field: string]: number }> }>;

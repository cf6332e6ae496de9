/*
 * ox_mkn.h - the public interface of libox_mkn.
 *
 * libox_mkn keeps a compact container of typed numeric records (a store
 * context) and turns it into one contiguous, self-describing byte blob, the
 * MKNT blob: a 24-byte header followed by a chain of records.  Consumers
 * validate blobs, list and read their records (descrambled with the caller's
 * key), change their byte order in place, turn them back into contexts, merge
 * contexts and print a readable dump.
 *
 * Conventions that hold for every function below:
 *  - Failures are reported by the return value only; nothing is logged.
 *  - Out-parameters are written only on success unless a comment says
 *    otherwise.
 *  - A null context gives ox_mkn_bad_argument, except that ox_mkn_prepare
 *    returns the empty view and ox_mkn_uninit does nothing.
 *  - Every multi-byte field of a blob is in host byte order.  Two readers
 *    also take blobs of the opposite order and judge them in it:
 *    ox_mkn_inspect and ox_mkn_find_blob (the byte-order conversions rewrite
 *    a blob from one order into the other).
 *  - Functions marked "untrusted input" accept any bytes and any descriptor
 *    length: they never read or write outside the descriptor's buffer.
 *  - Thread safety: no global state.  Calls on different contexts and blobs
 *    are independent; one context, or a blob being changed in place, is used
 *    by one thread at a time.  Any number of readers may share a blob that
 *    nobody changes.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef OX_MKN_H
#define OX_MKN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(OX_MKN_BUILDING_SHARED)
#define OX_MKN_API __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define OX_MKN_API __attribute__((visibility("default")))
#else
#define OX_MKN_API
#endif

#define OX_MKN_VERSION_MAJOR 1
#define OX_MKN_VERSION_MINOR 2
#define OX_MKN_VERSION_PATCH 0
/* One number for compile-time comparisons: major * 10000 + minor * 100 + patch.
 * The minor version rises with every release that adds exports, so a program
 * or binding can ask ox_mkn_version() for the minimum it needs. */
#define OX_MKN_VERSION_NUMBER \
    (OX_MKN_VERSION_MAJOR * 10000 + OX_MKN_VERSION_MINOR * 100 + OX_MKN_VERSION_PATCH)

/* The blob's fixed numbers.
 * OX_MKN_MAGIC: a blob's first four bytes read as one host-order word (the
 *   bytes "MKNT" on a little-endian host, "TNKM" on a big-endian one).  A
 *   blob whose first word is the byte reversal of it is in the opposite byte
 *   order.
 * OX_MKN_BLOB_VERSION1, OX_MKN_BLOB_VERSION2: the version words ox_mkn_init
 *   writes into the header; no function bases a decision on them. */
#define OX_MKN_MAGIC 0x544E4B4Du
#define OX_MKN_BLOB_HEADER_SIZE 24u
#define OX_MKN_RECORD_HEADER_SIZE 8u
#define OX_MKN_BLOB_VERSION1 0x13091302u
#define OX_MKN_BLOB_VERSION2 0x14012702u

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Shared types                                                             */
/* ------------------------------------------------------------------------ */

/* A view of bytes.  The library never frees a buffer it did not allocate. */
typedef struct ox_mkn_buffer {
    void *data;
    uint32_t length;
} ox_mkn_buffer;

/* The 24-byte blob header (OX_MKN_BLOB_HEADER_SIZE).  magic is OX_MKN_MAGIC
 * in host order; size is the whole blob's length, header included;
 * version1/version2/flags are carried unchanged; checksum is the byte sum of
 * the record area as written by ox_mkn_prepare. */
typedef struct ox_mknt_header {
    uint32_t magic, size, version1, version2, flags, checksum;
} ox_mknt_header;

/* The 8 bytes at the start of every record (OX_MKN_RECORD_HEADER_SIZE).  size counts the whole
 * record, these 8 bytes included; key_id is 0 for a payload stored plain.  Records follow each
 * other without padding, so in a blob these fields can lie at any alignment: copy them out with
 * memcpy rather than casting. */
typedef struct ox_mkn_record_header {
    uint32_t size;
    uint8_t data_format;
    uint8_t key_id;
    uint16_t name_id;
} ox_mkn_record_header;

/* Data-format ids.  Ids 10 to 13 and 20 and up have no element type of their
 * own and behave as ox_mkn_dfid_none: element size 1, unsigned. */
typedef enum ox_mkn_dfid {
    ox_mkn_dfid_none = 0,
    ox_mkn_dfid_s8 = 1,
    ox_mkn_dfid_u8 = 2,
    ox_mkn_dfid_s16 = 3,
    ox_mkn_dfid_u16 = 4,
    ox_mkn_dfid_s32 = 5,
    ox_mkn_dfid_u32 = 6,
    ox_mkn_dfid_s64 = 7,
    ox_mkn_dfid_u64 = 8,
    ox_mkn_dfid_char = 9,
    ox_mkn_dfid_f32 = 14,
    ox_mkn_dfid_f64 = 15,
    ox_mkn_dfid_u16q16 = 16,
    ox_mkn_dfid_s16q16 = 17,
    ox_mkn_dfid_u8q8 = 18,
    ox_mkn_dfid_s8q8 = 19
} ox_mkn_dfid;

/* ox_mkn_dnid: an enumeration type for name ids (16 bits).  Producers bring
 * their own names, typically as
 *     typedef enum { GAIN = 7, ... } ox_mkn_dnid;
 * in a header whose text ox_mkn_print_record can read. */

/* Section selector: bit 16 of the name argument of the store functions. */
enum { ox_mkn_section_1 = 0, ox_mkn_section_2 = 0x10000 };

/* Result codes: what every function declared to return ox_mkn_result
 * returns, one of these values (an int32_t, as in every release). */
typedef int32_t ox_mkn_result;
enum {
    ox_mkn_ok = 0,            /* done (also: a disabled context ignored a write) */
    ox_mkn_end = 1,           /* a record walk has no more records (ox_mkn_walk_next) */
    ox_mkn_no_room = 4,       /* the chosen section lacks the space for the record */
    ox_mkn_bad_data = 8,      /* the buffer does not hold a well-formed MKNT blob */
    ox_mkn_no_memory = 16,    /* the working memory a call needs could not be allocated */
    ox_mkn_bad_argument = 32, /* a required pointer is null, the named record does
                                 not exist, or a length is out of range */
    ox_mkn_stopped = 64,      /* the caller's function asked the call to stop
                                 (ox_mkn_write_json, ox_mkn_diff) */
    ox_mkn_needs_key = 128,   /* a scrambled record was read without a key */
    ox_mkn_wrong_key = 256    /* a scrambled record was read with a key of another key id */
};

/* The store context: one heap block holding this bookkeeping, the blob header
 * and the data area.  The data area, section1_capacity + section2_capacity
 * bytes, follows header directly, so it starts at (uint8_t *)(context + 1)
 * and header plus data area form one contiguous MKNT blob.  Section 1 starts
 * at data offset 0, section 2 at data offset section1_capacity.
 * Read the fields freely; change them only through the functions below. */
typedef struct ox_mkn_context {
    uint32_t section1_used;     /* bytes of section 1's records, from data offset 0 */
    uint32_t section2_end;      /* data offset where section 2's records end */
    uint32_t section1_count;    /* records in section 1 */
    uint32_t section2_count;    /* records in section 2 */
    uint32_t section1_capacity; /* size of section 1 in bytes */
    uint32_t section2_capacity; /* size of section 2 in bytes */
    uint8_t enabled;            /* 0: adding and merging are ignored */
    ox_mknt_header header;      /* the blob header; the data area follows it */
} ox_mkn_context;

/* ------------------------------------------------------------------------ */
/* Blob format, validation and checksums                                    */
/* ------------------------------------------------------------------------ */

/* Gives the element size of a data format.
 * format: any value.
 * Returns: 1, 2, 4 or 8; 1 for every id without an element type of its own
 *   (including every value of 256 and up). */
OX_MKN_API uint32_t ox_mkn_get_data_size(uint32_t format);

/* Tells whether a data format's elements are signed.
 * format: any value.
 * Returns: 1 for the signed formats 1, 3, 5, 7, 14, 15, 17 and 19; 0 for any other value. */
OX_MKN_API int ox_mkn_is_data_signed(uint32_t format);

/* Sums bytes one at a time.
 * data: length readable bytes, supplied by the caller; length 0 reads nothing.
 * Returns: the sum of the bytes, each 0..255, in a 32-bit accumulator that
 *   wraps (not reduced to 8 bits); 0 for length 0. */
OX_MKN_API uint32_t ox_mkn_get_8bit_checksum(const void *data, uint32_t length);

/* Sums bytes read as host-order 32-bit words.
 * data: length readable bytes, supplied by the caller; it need not be
 *   aligned, and length 0 reads nothing.
 * 1 to 3 trailing bytes are added as a word zero-padded at its end.
 * Returns: the wrapping 32-bit sum; 0 for length 0. */
OX_MKN_API uint32_t ox_mkn_get_32bit_checksum(const void *data, uint32_t length);

/* Tells whether bytes hold a valid MKNT blob by its header and checksum.
 * Untrusted input.
 * blob: the descriptor, only read.
 * expected_magic: 0 for any magic, or the word the first four bytes must give
 *   read as a host-order word.
 * Checks, in order: blob and blob->data non-null and length >= 24; when
 * expected_magic is nonzero, the first four bytes read as a host-order word
 * equal it; the four magic bytes are printable ASCII (0x20..0x7E); the header
 * size is >= 24 and <= length; and either the byte sum of the record area
 * equals checksum, or the word sum of the first size bytes with checksum taken
 * as zero equals checksum.  The record chain is not walked.  Nothing at or
 * beyond the header's size is read.
 * Returns: 1 when every check holds, else 0. */
OX_MKN_API int ox_mkn_is_valid(const ox_mkn_buffer *blob, uint32_t expected_magic);

/* ------------------------------------------------------------------------ */
/* Formats and values                                                       */
/* ------------------------------------------------------------------------ */

/* What a data format's elements are (ox_mkn_format_info.kind). */
enum {
    ox_mkn_kind_none = 0,     /* no element type: 1-byte elements, read and written as u8 (id 0,
                                 10 to 13, 20 to 255) */
    ox_mkn_kind_signed = 1,   /* two's-complement integers: s8 to s64 */
    ox_mkn_kind_unsigned = 2, /* unsigned integers: u8 to u64 */
    ox_mkn_kind_float = 3,    /* IEEE 754 binary32 (f32) or binary64 (f64) */
    ox_mkn_kind_fixed = 4,    /* fixed point: an integer raw value, the number times
                                 2^fraction_bits (u16q16, s16q16, u8q8, s8q8) */
    ox_mkn_kind_chars = 5     /* characters, one byte each (char), read and written as u8 */
};

/* How an element's values read (ox_mkn_format_info.value_kind,
 * ox_mkn_value_report.value_kind, ox_mkn_diff_entry.value_kind). */
enum {
    ox_mkn_value_signed = 1,   /* .s: s8 to s64 */
    ox_mkn_value_unsigned = 2, /* .u: u8 to u64, a stored byte, every format of 1-byte
                                  elements without a type of its own, char */
    ox_mkn_value_real = 3      /* .f: floats and fixed point (raw / 65536 or / 256) */
};

/* One element's value. */
typedef union ox_mkn_value {
    int64_t s;
    uint64_t u;
    double f;
} ox_mkn_value;

/* One entry of the format table: everything a front end needs to know about
 * a data format.  Fixed-width fields only, the same layout on every target.
 * The struct grows at its end in later minor versions: set struct_size to
 * sizeof(ox_mkn_format_info) as your header knows it. */
typedef struct ox_mkn_format_info {
    uint32_t struct_size;   /* in: the caller's sizeof; out: the bytes the library filled */
    uint32_t format;        /* the id, 0 to 255 */
    uint32_t element_size;  /* 1, 2, 4 or 8: ox_mkn_get_data_size */
    uint32_t kind;          /* ox_mkn_kind_* */
    uint32_t is_signed;     /* 1 for the signed formats: ox_mkn_is_data_signed */
    uint32_t fraction_bits; /* fixed point: 16 or 8 (the raw value is the number times
                               2^fraction_bits); 0 for every other kind */
    uint32_t value_kind;    /* ox_mkn_value_*: how ox_mkn_decode_values gives its elements */
    char name[12];          /* NUL-terminated: "s16", "char", "u8q8", ...; an id without a
                               name of its own is spelt in decimal ("10", "20", "255"),
                               except 0, "none" */
} ox_mkn_format_info;

/* The size of the first version of ox_mkn_format_info, the smallest struct_size accepted. */
#define OX_MKN_FORMAT_INFO_SIZE_V1 40u

/* Describes a data format from the library's one format table.
 * format: 0 to 255.
 * out: out->struct_size must be set to the caller's sizeof(ox_mkn_format_info).
 *   The library fills the first min(struct_size, its own size) bytes, leaves
 *   the rest as the caller set it and writes the size it filled back to
 *   struct_size.
 * Returns:
 *  ox_mkn_ok           - described;
 *  ox_mkn_bad_argument - out null, struct_size below OX_MKN_FORMAT_INFO_SIZE_V1,
 *                        or format above 255; out is not written. */
OX_MKN_API ox_mkn_result ox_mkn_format_info_of(uint32_t format, ox_mkn_format_info *out);

/* Gives a data format's name, the table's spelling (as ox_mkn_format_info.name).
 * format: any value.
 * Returns: the name, static, never null; "" for a value above 255. */
OX_MKN_API const char *ox_mkn_format_name(uint32_t format);

/* Finds a data format by its name, the table's spelling exactly.
 * name: length bytes, only read (need not be NUL-terminated); may be null when
 *   length is 0.
 * format: gets the id.
 * Every id's own name gives it back: "s16" gives 3, "none" 0, "20" 20.  Other
 * spellings ("S16", "3", "020", " s16") are no name.
 * Returns:
 *  ox_mkn_ok           - found: *format written;
 *  ox_mkn_bad_argument - format null, name null with a nonzero length, or
 *                        no format has that name; *format is not written. */
OX_MKN_API ox_mkn_result ox_mkn_format_by_name(const char *name, size_t length, uint32_t *format);

/* How numbers went into elements, or elements into numbers
 * (ox_mkn_value_report.status). */
enum {
    ox_mkn_values_exact = 0,        /* every element holds its number exactly */
    ox_mkn_values_rounded = 1,      /* every number was stored, at least one as the nearest value
                                       the format holds (index: the first, stored: its value) */
    ox_mkn_values_out_of_range = 2, /* a number beyond the format's range (index: the first);
                                       refused */
    ox_mkn_values_not_a_number = 3, /* a NaN for a format without one (integers, fixed point,
                                       char, none) (index: the first); refused */
    ox_mkn_values_not_whole = 4,    /* decoding: bytes after the last whole element (index: the
                                       whole elements); they were left out */
    ox_mkn_values_wrong_kind = 5    /* characters for a format that is not char; refused */
};

/* What one call of the value functions did.  The struct grows at its end in
 * later minor versions: set struct_size to sizeof(ox_mkn_value_report) as
 * your header knows it. */
typedef struct ox_mkn_value_report {
    uint32_t struct_size; /* in: the caller's sizeof; out: the bytes the library filled */
    uint32_t status;      /* ox_mkn_values_* */
    uint32_t index;       /* the first element the status concerns; 0 for _exact */
    uint32_t count;       /* elements written: all of them, or those before a refused one */
    uint32_t value_kind;  /* ox_mkn_value_*: how stored reads */
    uint32_t reserved;    /* 0 */
    ox_mkn_value stored;  /* _rounded: element index as it is stored, decoded; else 0 */
} ox_mkn_value_report;

/* The size of the first version of ox_mkn_value_report, the smallest struct_size accepted. */
#define OX_MKN_VALUE_REPORT_SIZE_V1 32u

/* Encodes numbers given as doubles into a data format's elements, in host
 * byte order.
 * format: 0 to 255.
 * values: count doubles, only read; may be null when count is 0.
 * dest: dest_length writable bytes, at least count * the element size; may be
 *   null when count is 0.
 * report: its struct_size set as for ox_mkn_format_info; gets what happened.
 *   Written on every call that returns ox_mkn_ok or refuses a number.
 * The rounding rule, the one every front end uses: a number is stored as the
 * nearest value the format holds, and a number exactly halfway between two
 * is stored as the one farther from zero.  It is computed exactly: a
 * fixed-point number is scaled by 2^fraction_bits (exact in a double) and
 * that real number rounded, so 0.49999999999999994 / 65536 as s16q16 is 0
 * and 0.5 / 65536 is 1.  Integers, fixed point, char and none: a NaN is
 * refused (_not_a_number), and so is a number whose rounded value the
 * format cannot hold, infinities included (_out_of_range); a number that is
 * not a whole value of the format is _rounded.  f32: a double is rounded to
 * the nearest binary32 value (ties to even, as IEEE 754 converts) and
 * _rounded when that changes it; a finite number beyond the largest finite
 * binary32 in magnitude ((2 - 2^-23) * 2^127) is _out_of_range; NaN and
 * infinities are stored as they are, exactly.  f64 stores every double exactly.
 * Elements go to dest in order until the first refused number; those before
 * it are written (report->count), none after it.
 * Returns:
 *  ox_mkn_ok           - every number stored: report->status _exact or _rounded;
 *  ox_mkn_bad_data     - a number refused: report->status _out_of_range or
 *                        _not_a_number, report->index the first;
 *  ox_mkn_bad_argument - report null or struct_size below
 *                        OX_MKN_VALUE_REPORT_SIZE_V1, format above 255,
 *                        values or dest null with a count, or dest_length
 *                        below count * the element size; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_encode_doubles(uint32_t format, const double *values,
                                               uint32_t count, void *dest, uint32_t dest_length,
                                               ox_mkn_value_report *report);

/* Encodes signed 64-bit integers into a data format's elements, as
 * ox_mkn_encode_doubles does (parameters, rounding, reports and returns),
 * each integer taken as the exact number it is: integer formats store it or
 * refuse it as out of range, fixed point scales it (out of range past the
 * raw range), floats round it to the nearest value (ties to even) and report
 * _rounded when that changes it. */
OX_MKN_API ox_mkn_result ox_mkn_encode_int64s(uint32_t format, const int64_t *values,
                                              uint32_t count, void *dest, uint32_t dest_length,
                                              ox_mkn_value_report *report);

/* Encodes unsigned 64-bit integers, as ox_mkn_encode_int64s does. */
OX_MKN_API ox_mkn_result ox_mkn_encode_uint64s(uint32_t format, const uint64_t *values,
                                               uint32_t count, void *dest, uint32_t dest_length,
                                               ox_mkn_value_report *report);

/* Encodes characters into a data format's elements: the bytes unchanged, for
 * the char format only.
 * text: count bytes, only read (need not be NUL-terminated; a zero byte is a
 *   character); may be null when count is 0.
 * dest: dest_length writable bytes, at least count (one a character,
 *   whatever the format); may be null when count is 0.
 * report: as for ox_mkn_encode_doubles.
 * Returns:
 *  ox_mkn_ok           - copied: report->status _exact;
 *  ox_mkn_bad_data     - format is not char: report->status _wrong_kind,
 *                        nothing copied;
 *  ox_mkn_bad_argument - as for ox_mkn_encode_doubles. */
OX_MKN_API ox_mkn_result ox_mkn_encode_chars(uint32_t format, const char *text, uint32_t count,
                                             void *dest, uint32_t dest_length,
                                             ox_mkn_value_report *report);

/* Decodes a format's elements, in host byte order, into values.  Untrusted
 * input: any bytes.
 * format: 0 to 255.
 * elements: length bytes, only read; may be null when length is 0.
 * out: capacity entries; gets the first min(capacity, whole elements) values,
 *   read as the format's value_kind says: .s for signed integers, .u for
 *   unsigned ones, char and formats without an element type (each byte), .f
 *   for floats (an f32 widened exactly) and fixed point (the raw value times
 *   2^-fraction_bits, exact).  May be null when capacity is 0.
 * report: its struct_size set as for ox_mkn_format_info; report->count gets
 *   the values written; status _not_whole (index: the whole elements) when
 *   bytes follow the last whole element, else _exact.
 * Returns:
 *  ox_mkn_ok           - decoded;
 *  ox_mkn_bad_argument - report null or struct_size below
 *                        OX_MKN_VALUE_REPORT_SIZE_V1, format above 255,
 *                        elements null with a length, or out null with a
 *                        capacity; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_decode_values(uint32_t format, const void *elements,
                                              uint32_t length, ox_mkn_value *out, uint32_t capacity,
                                              ox_mkn_value_report *report);

/* Copies the start of a walked record's payload as its values are, plain,
 * deciding by the record's key id whether and with what key to descramble.
 * header, payload: a record's header and payload as ox_mkn_walk_next gives
 *   them (or as a ref of ox_mkn_walk_many locates them); only read.  Nothing
 *   is read but the length bytes at payload (and header).
 * key: 16 bytes, only read, or null.
 * dest: length writable bytes, supplied by the caller, not overlapping the
 *   payload or header.
 * length: the payload bytes wanted, from the first; 0 copies nothing and
 *   only answers whether the key reads the record.
 * A plain record (key_id 0) gives its bytes as stored, with or without a key
 * (unlike ox_mkn_read_payload, which passes them through a key given).  A
 * scrambled record (key_id nonzero) needs a key whose ox_mkn_calculate_key_id
 * is its key_id, and gives its bytes descrambled with it.  Key ids are 8
 * bits, so a key of another key with the same id reads garbage unseen.
 * Safe for several threads on one blob.
 * Returns:
 *  ox_mkn_ok           - copied (length 0: the key reads the record);
 *  ox_mkn_needs_key    - the record is scrambled and key is null;
 *  ox_mkn_wrong_key    - the record is scrambled under another key id than
 *                        the key's;
 *  ox_mkn_bad_argument - header null; length > 0 with payload or dest null,
 *                        or length greater than header->size - 8 (any
 *                        length when header->size is below 8).  The key is
 *                        judged first; dest is written only on ox_mkn_ok. */
OX_MKN_API ox_mkn_result ox_mkn_read_record(const ox_mkn_record_header *header, const void *payload,
                                            const uint8_t *key, void *dest, uint32_t length);

/* Finds a record by format and name and gives its payload's length or its
 * plain payload, deciding by its key id as ox_mkn_read_record does.
 * Untrusted input.
 * blob, header, destination: as for ox_mkn_get_record, which finds the same
 *   record: the first of that format and name (with at least L payload bytes
 *   when L > 0); a length query writes its payload length.
 * key: 16 bytes, only read, or null.
 * On any failure neither header nor destination is touched.
 * Returns:
 *  ox_mkn_ok           - length written, or plain bytes copied;
 *  ox_mkn_needs_key,
 *  ox_mkn_wrong_key    - the record found is scrambled, and key is null or
 *                        of another key id (a length query too);
 *  ox_mkn_bad_data,
 *  ox_mkn_bad_argument - as for ox_mkn_get_record. */
OX_MKN_API ox_mkn_result ox_mkn_get_record_keyed(const ox_mkn_buffer *blob, const uint8_t *key,
                                                 ox_mkn_record_header *header, void *destination);

/* ------------------------------------------------------------------------ */
/* Store context                                                            */
/* ------------------------------------------------------------------------ */

/* Creates an empty, enabled store context with sections of the given
 * capacities.
 * flags: the header's flags word, stored as given.
 * section1_capacity, section2_capacity: the sections' sizes in bytes; either
 *   may be 0 (a section of capacity 0 refuses every record).
 * The header gets magic OX_MKN_MAGIC, size 24, version1 OX_MKN_BLOB_VERSION1
 * and version2 OX_MKN_BLOB_VERSION2; the data area is zeroed.  The block
 * holds the context, the data area (from (uint8_t *)(context + 1)) and,
 * after it, an index of each section's records of at most a quarter of the
 * capacities (how it is sized and used: docs/format.md, "The store's
 * index"); the index never outvotes the records.
 * Returns: the context, owned by the caller (free it with ox_mkn_uninit);
 *   null when the block cannot be allocated, or when the capacities sum to
 *   more than 0xFFFFFFFF - 24 (a blob of both sections would not have a
 *   representable size). */
OX_MKN_API ox_mkn_context *ox_mkn_init(uint32_t flags, uint32_t section1_capacity,
                                       uint32_t section2_capacity);

/* Frees a store context and with it every view ox_mkn_prepare returned for it.
 * context: from ox_mkn_init or ox_mknt_to_mkn, or null (then nothing is done).
 * Returns: nothing. */
OX_MKN_API void ox_mkn_uninit(ox_mkn_context *context);

/* Empties both sections of a store and zeroes its data area.
 * context: the store.
 * The header's size becomes 24; enabled, magic, version1, version2, flags and
 * checksum keep their values.
 * Returns:
 *  ox_mkn_ok           - emptied;
 *  ox_mkn_bad_argument - context null. */
OX_MKN_API ox_mkn_result ox_mkn_reset(ox_mkn_context *context);

/* Enables or disables adding and merging on a store.
 * context: the store.
 * value: nonzero enables, 0 disables.
 * Deleting, resetting and preparing work in either state.
 * Returns:
 *  ox_mkn_ok           - set;
 *  ox_mkn_bad_argument - context null. */
OX_MKN_API ox_mkn_result ox_mkn_enable(ox_mkn_context *context, uint8_t value);

/* Adds a record to a store, or replaces the one of the same format and name.
 * context: the store.
 * format: the data format; the stored data_format is its low 8 bits.
 * name: the stored name_id in the low 16 bits; bit 16 selects the section
 *   (ox_mkn_section_1 or ox_mkn_section_2).
 * data: the payload, count * ox_mkn_get_data_size(format) bytes, only read.
 * count: the elements; 0 gives an 8-byte record without payload.
 * key: 16 bytes, only read, or null for a payload stored plain.
 *
 * A record of the same format and name in that section is replaced: in place
 * when the new record has the same size; otherwise it is removed as by
 * ox_mkn_delete_record (its old bytes cleared) and the new record is appended
 * at the end of the section.  A format of 256 or more, or a name with any of
 * bits 17 to 31 set, never matches a stored record, so such a call always
 * appends.
 *
 * With a key the record's key_id is
 * ox_mkn_calculate_key_id(key) and the stored payload is scrambled with
 * ox_mkn_transform_data(ox_mkn_transform_key(key), ...); the caller's data is
 * unchanged.
 *
 * Room for the filler: a blob of both sections bridges section 1's free tail
 * with an 8-byte filler record header, so while section 2 holds records,
 * section 1 never keeps 1 to 7 free bytes.  An addition to section 1 that
 * would leave 1 to 7 bytes free while section 2 holds records, and the first
 * addition to section 2 while section 1 has 1 to 7 bytes free, are refused
 * with ox_mkn_no_room.  Sections that meet exactly (0 free bytes) need no
 * filler.
 *
 * Returns:
 *  ox_mkn_ok           - written; also when the context is disabled (then
 *                        nothing changes, even for a null data pointer);
 *  ox_mkn_no_room      - the record does not fit.  Nothing is written, except
 *                        that a record of the same format and name but
 *                        another size has been removed and stays removed;
 *  ox_mkn_bad_argument - null context, or null data on an enabled context
 *                        (also when count is 0). */
OX_MKN_API ox_mkn_result ox_mkn_add_record(ox_mkn_context *context, uint32_t format, uint32_t name,
                                           const void *data, uint32_t count, const uint8_t *key);

/* Removes the first record of the given format and name from a store and
 * closes the gap.
 * context: the store, enabled or not.
 * format, name: as for ox_mkn_add_record (bit 16 of name: the section).
 * The bytes this vacates at the section's end are set to zero, and so is the
 * filler header a prepare left at section 1's old end (the 8 bytes there are
 * cleared when they hold exactly that header): the removed record's bytes
 * reach no later blob.
 * Returns:
 *  ox_mkn_ok           - removed;
 *  ox_mkn_bad_argument - context null, or the section holds no such record. */
OX_MKN_API ox_mkn_result ox_mkn_delete_record(ox_mkn_context *context, uint32_t format,
                                              uint32_t name);

/* Completes a store's header and gives its blob as a view into the context.
 * context: the store, or null.
 * section: ox_mkn_section_2 exactly for both sections, any other value for
 *   section 1 only.
 * With section 2 asked for and non-empty, the blob holds both sections,
 * section 1's free tail bridged by a filler record (format 0, key id 0,
 * name 0) whose header is written there; otherwise it holds section 1 only.
 * The filler's payload is section 1's free tail, which the store keeps zeroed
 * (see ox_mkn_delete_record), so it is all zeros.  The header's checksum is
 * set to the byte sum of the record area and its size to the blob's length.
 * Returns: the blob, starting at the address of context->header; borrowed: it
 *   describes the context as it is now and stays valid until the context is
 *   next changed, reset or freed.  The empty view (null, 0) for a null
 *   context. */
OX_MKN_API ox_mkn_buffer ox_mkn_prepare(ox_mkn_context *context, uint32_t section);

/* ------------------------------------------------------------------------ */
/* Reading blobs                                                            */
/* ------------------------------------------------------------------------ */

/* Finds a record by format and name and gives its payload's length or copies
 * its payload.  Untrusted input.
 * blob: the descriptor, only read.  It is accepted when blob and blob->data
 *   are non-null, length >= 24, the first four bytes are printable ASCII (the
 *   magic itself is not compared) and the header's size T is nonzero and
 *   <= length; the checksum is not tested.  Records are walked from offset
 *   24, bounded by T.
 * key: 16 bytes, only read, or null.
 * header: the query; null gives ox_mkn_bad_argument.
 *   header->data_format and header->name_id select the
 *   record (key ids take no part); header->size is 0 for a length query, or
 *   the L > 0 payload bytes wanted.
 * destination: L writable bytes, supplied by the caller (not used by a
 *   length query).
 * A length query writes the first matching record's payload length (its size
 * less 8) to header->size.  Otherwise the first matching record with at least
 * L payload bytes gives its first L bytes to destination; with a non-null key
 * they are passed through ox_mkn_transform_data with that key's word, which
 * undoes the scrambling of ox_mkn_add_record.  The record's own key_id is not
 * consulted.  On any failure neither header nor destination is touched.
 * Returns:
 *  ox_mkn_ok           - length written, or bytes copied;
 *  ox_mkn_bad_data     - the blob fails acceptance;
 *  ox_mkn_bad_argument - header null, or L > 0 with destination null (of
 *                        an accepted blob); no records (T <= 24), no
 *                        matching record with at least L payload bytes, or
 *                        a malformed record (size below 8 or reaching past
 *                        T, or a tail under 8 bytes) met before the answer. */
OX_MKN_API ox_mkn_result ox_mkn_get_record(const ox_mkn_buffer *blob, const uint8_t *key,
                                           ox_mkn_record_header *header, void *destination);

/* Counts a blob's records or copies their headers.  Untrusted input.
 * blob: the descriptor, only read; accepted and walked as by
 *   ox_mkn_get_record.
 * count: null gives ox_mkn_bad_argument.
 *   With headers null (count mode) *count is set to n after
 *   each well-formed record n, so it ends as the number of records.  With
 *   headers (list mode) *count is the capacity of headers in entries and is
 *   only read.
 * headers: null, or where the stored 8 header bytes of records 1..*count are
 *   copied in blob order; the call ends once the array is full (a count of 0
 *   or less writes nothing, but the first record is still tested).
 * A blob with T <= 24 leaves *count untouched in both modes.
 * Returns:
 *  ox_mkn_ok           - counted or copied;
 *  ox_mkn_bad_data     - the blob fails acceptance, or a malformed record is
 *                        met; what was written before that stays written;
 *  ox_mkn_bad_argument - count null (of an accepted blob); nothing
 *                        written. */
OX_MKN_API ox_mkn_result ox_mkn_get_record_headers(const ox_mkn_buffer *blob, int32_t *count,
                                                   ox_mkn_record_header *headers);

/* A walk over a blob's records, one record per call, in blob order: the same
 * records, the same acceptance and the same verdict at a break as
 * ox_mkn_get_record_headers, at constant cost per record, with nothing
 * allocated and no byte read at or beyond the header's size.
 *
 *     ox_mkn_walk walk;
 *     ox_mkn_record_header header;
 *     const void *payload;
 *     int32_t code = ox_mkn_walk_begin(&walk, &blob);
 *     while (code == ox_mkn_ok && (code = ox_mkn_walk_next(&walk, &header, &payload)) == ox_mkn_ok)
 *         ... header.size - 8 payload bytes at payload ...
 *     ... code is ox_mkn_end when every record was seen, else ox_mkn_bad_data ...
 *
 * Plain data with fixed public fields, no resources: copy it freely (a copy
 * walks on from the same place, independently of the original); other
 * languages can allocate it.  Set it only with ox_mkn_walk_begin and
 * ox_mkn_walk_next; the bytes [0, end) at data stay readable and unchanged
 * for as long as the walk is used.  The blob is only read, so any number of
 * walks, on any number of threads, may share a blob that nobody changes; one
 * walk belongs to one thread at a time. */
typedef struct ox_mkn_walk {
    const uint8_t *data; /* the blob's bytes */
    uint32_t offset;     /* the next record, or where the walk stopped (see ox_mkn_walk_stop) */
    uint32_t end;        /* the blob's size word: the walk is bounded by it */
    uint32_t stop;       /* ox_mkn_walk_more while records remain; else why it stopped */
} ox_mkn_walk;

/* The values of ox_mkn_walk.stop, and what offset then holds. */
typedef enum ox_mkn_walk_stop {
    ox_mkn_walk_more = 0,       /* offset: the next record's header (24 after ox_mkn_walk_begin) */
    ox_mkn_walk_end = 1,        /* the records end: offset is end (where the last record ends),
                                   or 24 when end is at most 24 (no records) */
    ox_mkn_walk_short_tail = 2, /* offset: the first of 1 to 7 bytes left before end, too few
                                   for a record header */
    ox_mkn_walk_zero_size = 3,  /* offset: a record header whose size is 0 */
    ox_mkn_walk_undersized = 4, /* offset: a record header whose size is 1 to 7, smaller than
                                   its own 8 bytes */
    ox_mkn_walk_overrun = 5,    /* offset: a record header whose size reaches past end */
    ox_mkn_walk_rejected = 6    /* ox_mkn_walk_begin did not accept the blob: data null,
                                   offset and end 0 */
} ox_mkn_walk_stop;

/* Begins a walk over a blob's records.  Untrusted input: reads the blob's
 * first 8 bytes only.
 * walk: set before the first record: data = blob->data, offset 24, end T,
 *   stop ox_mkn_walk_more.
 * blob: the descriptor, only read; accepted exactly as the record readers do
 *   (blob and blob->data non-null, length >= 24, four printable magic bytes,
 *   the header's size T nonzero and <= length; neither the magic itself nor
 *   the checksum is tested).  A T of 1 to 24 is accepted; such a walk holds
 *   no records.
 * Returns:
 *  ox_mkn_ok           - accepted; walk set as above;
 *  ox_mkn_bad_data     - blob null, blob->data null, or the blob fails
 *                        acceptance; walk becomes stopped (ox_mkn_walk_rejected),
 *                        so ox_mkn_walk_next gives ox_mkn_bad_data on it;
 *  ox_mkn_bad_argument - walk null (nothing written). */
OX_MKN_API ox_mkn_result ox_mkn_walk_begin(ox_mkn_walk *walk, const ox_mkn_buffer *blob);

/* Takes the next record of a walk.  Untrusted input: reads only the 8 header
 * bytes of the record at walk->offset.
 * walk: from ox_mkn_walk_begin; moves past the record taken.
 * header: gets the record's 8 stored header bytes.
 * payload: gets where its header->size - 8 payload bytes lie inside the blob
 *   (borrowed: as long as the blob).
 * The record at walk->offset is taken when its 8-byte header lies before
 * walk->end and its size is at least 8 and does not reach past walk->end.
 * Otherwise the walk stops there (walk->stop says why, walk->offset where)
 * and stays stopped: every later call returns the same code and changes
 * nothing.  On any result but ox_mkn_ok, header and payload are not written.
 * Returns:
 *  ox_mkn_ok           - a record; walk->stop stays ox_mkn_walk_more;
 *  ox_mkn_end          - the records end (ox_mkn_walk_end): where
 *                        ox_mkn_get_record_headers returns ox_mkn_ok;
 *  ox_mkn_bad_data     - a malformed record (ox_mkn_walk_short_tail,
 *                        _zero_size, _undersized, _overrun), the code
 *                        ox_mkn_get_record_headers gives for it; or a blob
 *                        ox_mkn_walk_begin refused (ox_mkn_walk_rejected);
 *  ox_mkn_bad_argument - walk, header or payload null; or a walk that never
 *                        began (stop ox_mkn_walk_more with data null, as in
 *                        a zeroed walk) or whose stop is none of the values
 *                        above.  Nothing is written. */
OX_MKN_API ox_mkn_result ox_mkn_walk_next(ox_mkn_walk *walk, ox_mkn_record_header *header,
                                          const void **payload);

/* One record as ox_mkn_walk_many hands it out: 16 bytes of fixed-width
 * fields on every target, no pointers, so other languages can lay an array
 * of them over memory as it is.  header holds the record's 8 stored header
 * bytes; its payload is the payload_length (header.size - 8) bytes from
 * payload_offset, counted from the blob's first byte (the record's header
 * lies at payload_offset - 8). */
typedef struct ox_mkn_record_ref {
    ox_mkn_record_header header;
    uint32_t payload_offset;
    uint32_t payload_length;
} ox_mkn_record_ref;

/* Takes the next records of a walk, many a call: the walk of
 * ox_mkn_walk_next.  Untrusted input: reads only the 8 header bytes of each
 * record handed out and of the one it stops at.
 * walk: from ox_mkn_walk_begin; moves past the records handed out.
 * refs: capacity entries; the records from walk->offset go to
 *   refs[0..*count), in blob order.
 * capacity: the most records to hand out.
 * count: gets the number handed out.
 * It is the same walk: the same records, the same stops, each record handed
 * out once, whether by this call or by ox_mkn_walk_next, and the two may be
 * mixed on one walk.  The walk stops at the first place ox_mkn_walk_next
 * would stop (walk->stop says why, walk->offset where); a call that fills
 * refs leaves walk->stop ox_mkn_walk_more and looks no further.  Nothing is
 * allocated.
 *
 *     ox_mkn_record_ref refs[64];
 *     uint32_t count;
 *     while (ox_mkn_walk_many(&walk, refs, 64, &count) == ox_mkn_ok)
 *         for (uint32_t i = 0; i < count; ++i)
 *             ... refs[i].payload_length bytes at walk.data + refs[i].payload_offset,
 *                 or ox_mkn_read_payload for a record with a key_id ...
 *     ... walk.stop is ox_mkn_walk_end when every record was seen ...
 *
 * On ox_mkn_ok, refs[*count] and beyond are not written.
 * Returns:
 *  ox_mkn_ok           - *count records handed out, 1 to capacity; the walk
 *                        may have stopped after them (walk->stop says so, and
 *                        the next call returns that stop's code); also a
 *                        capacity of 0 on a walk that has not stopped
 *                        (walk->stop ox_mkn_walk_more), which hands out none
 *                        (*count 0), moves nothing and reads nothing, so
 *                        also when the walk would stop at walk->offset;
 *  ox_mkn_end,
 *  ox_mkn_bad_data     - none handed out (*count 0): the walk had stopped
 *                        (any capacity), or a capacity above 0 finds that it
 *                        stops at walk->offset; the code ox_mkn_walk_next
 *                        returns for that stop;
 *  ox_mkn_bad_argument - walk or count null, refs null with a capacity
 *                        above 0, or a walk ox_mkn_walk_next refuses (one
 *                        that never began, or whose stop is none of the
 *                        values of ox_mkn_walk_stop).  Nothing is written. */
OX_MKN_API ox_mkn_result ox_mkn_walk_many(ox_mkn_walk *walk, ox_mkn_record_ref *refs,
                                          uint32_t capacity, uint32_t *count);

/* Copies the start of a walked record's payload, descrambled with the
 * caller's key.
 * header, payload: a record's header and payload as ox_mkn_walk_next gives
 *   them (or as a ref of ox_mkn_walk_many locates them); only read.  Nothing
 *   is read but the length bytes at payload (and header).
 * key: 16 bytes, only read, or null.  With a key, the bytes are passed
 *   through ox_mkn_transform_data with ox_mkn_transform_key(key), exactly as
 *   ox_mkn_get_record does: a record stored under that key comes back plain.
 *   The record's key_id is not consulted.
 * dest: length writable bytes, supplied by the caller, not overlapping the
 *   payload or header.
 * length: the payload bytes wanted, from the first.
 * Safe for several threads on one blob.
 * Returns:
 *  ox_mkn_ok           - copied; length 0 copies nothing and reads nothing
 *                        (header, payload and dest may then be null);
 *  ox_mkn_bad_argument - length > 0 with header, payload or dest null, or
 *                        length greater than header->size - 8 (any length
 *                        when header->size is below 8).  dest is not touched. */
OX_MKN_API ox_mkn_result ox_mkn_read_payload(const ox_mkn_record_header *header,
                                             const void *payload, const uint8_t *key, void *dest,
                                             uint32_t length);

/* ------------------------------------------------------------------------ */
/* Describing bytes and finding blobs                                       */
/* ------------------------------------------------------------------------ */

/* What a blob's first word says of its byte order (ox_mkn_inspection.byte_order,
 * ox_mkn_found_blob.byte_order). */
enum {
    ox_mkn_order_none = 0,    /* the first word is OX_MKN_MAGIC in neither order */
    ox_mkn_order_host = 1,    /* the first word is OX_MKN_MAGIC */
    ox_mkn_order_opposite = 2 /* the first word is OX_MKN_MAGIC with its bytes reversed */
};

/* Which checksum rule holds, judged in the blob's own byte order
 * (ox_mkn_inspection.checksum_rule, ox_mkn_found_blob.checksum_rule): a
 * bit set. */
enum {
    ox_mkn_checksum_none = 0,
    ox_mkn_checksum_byte_sum = 1, /* the checksum word is the byte sum of the record area */
    ox_mkn_checksum_word_sum = 2, /* it is the word sum of the whole blob, itself taken as 0 */
    ox_mkn_checksum_both = 3
};

/* The first reason why bytes are not a valid blob (ox_mkn_inspection.problem),
 * in the order they are tested.  ox_mkn_problem_text names each. */
typedef enum ox_mkn_problem {
    ox_mkn_problem_none = 0,              /* a valid blob */
    ox_mkn_problem_empty = 1,             /* no bytes at all */
    ox_mkn_problem_short_header = 2,      /* 1 to 23 bytes: fewer than a blob header */
    ox_mkn_problem_no_magic = 3,          /* the first word is the magic in neither order */
    ox_mkn_problem_size_below_header = 4, /* the size word is below 24 */
    ox_mkn_problem_size_beyond_bytes = 5, /* the size word claims more bytes than there are */
    ox_mkn_problem_short_tail = 6,        /* 1 to 7 bytes left before the size: no record header */
    ox_mkn_problem_zero_size = 7,         /* a record of size 0 */
    ox_mkn_problem_undersized = 8,        /* a record of size 1 to 7, smaller than its header */
    ox_mkn_problem_overrun = 9,           /* a record that reaches past the blob's size */
    ox_mkn_problem_checksum = 10          /* the checksum word holds by neither rule */
} ox_mkn_problem;

/* How the records divide into the store's two sections
 * (ox_mkn_inspection.layout).  A blob does not mark its sections; the
 * reading given is the first that works of: a filler record (format 0, key
 * id 0, name 0, as ox_mkn_prepare writes it) with records after it, each
 * such in chain order (when the first filler's reading does not work, a
 * later one's may, and an earlier filler is then a record of section 1);
 * every record in section 1; section 1 ending at a record boundary, the
 * latest first.  A reading works when neither section holds one (format,
 * name) pair twice, so that a store rebuilt from it holds the same
 * records. */
enum {
    ox_mkn_layout_unknown = 0,      /* no readable record chain, or no memory to tell */
    ox_mkn_layout_one_section = 1,  /* every record in section 1 */
    ox_mkn_layout_filler = 2,       /* two sections joined by a filler record */
    ox_mkn_layout_two_sections = 3, /* two sections that meet without a filler */
    ox_mkn_layout_none = 4          /* no reading works: a pair repeats in every split */
};

/* Everything ox_mkn_inspect tells about a run of bytes.  Fixed-width fields
 * only, so the layout is the same on every target.  The struct grows at its
 * end in later minor versions: set struct_size to sizeof(ox_mkn_inspection)
 * as your header knows it.  Header fields are in host order, converted when
 * the blob is in the opposite order; offsets count from the first byte. */
typedef struct ox_mkn_inspection {
    uint32_t struct_size;    /* in: the caller's sizeof; out: the bytes the library filled */
    uint32_t byte_order;     /* ox_mkn_order_none, _host or _opposite */
    uint32_t problem;        /* ox_mkn_problem: _none for a valid blob */
    uint32_t problem_offset; /* where the problem lies: 0 for the header's, the record's
                                offset for a record's, 20 (the checksum word) for the checksum */
    uint32_t length;         /* the bytes the descriptor holds */
    uint32_t magic;          /* the header's six words; all 0 with fewer than 24 bytes, and
                                as stored (host order) when the magic is in neither order */
    uint32_t size;
    uint32_t version1;
    uint32_t version2;
    uint32_t flags;
    uint32_t checksum;
    uint32_t byte_sum;         /* of the record area [24, size); 0 unless the magic is found
                                  and 24 <= size <= length (so for the next three too) */
    uint32_t word_sum;         /* of [0, size) in the blob's order, the checksum word taken as 0 */
    uint32_t checksum_rule;    /* ox_mkn_checksum_*: which of the two sums equals checksum */
    uint32_t record_count;     /* well-formed records before the chain ends or breaks */
    uint32_t layout;           /* ox_mkn_layout_*: computed when the records tile the blob
                                  (problem _none or _checksum); the fields below are 0 unless
                                  it is _one_section, _filler or _two_sections */
    uint32_t section1_records; /* records of section 1 (the filler not counted) */
    uint32_t section1_end;     /* where section 1's records end */
    uint32_t filler_offset;    /* the filler record's offset, 0 when there is none */
    uint32_t filler_size;      /* its size, header included; 0 when there is none */
    uint32_t section2_offset;  /* where section 2's records begin (section1_end, or after
                                  the filler); equal to size when section 2 is empty */
    uint32_t section2_records; /* records of section 2 */
} ox_mkn_inspection;

/* The size of the first version of ox_mkn_inspection, the smallest struct_size accepted. */
#define OX_MKN_INSPECTION_SIZE_V1 88u

/* Describes any bytes: whether they start a blob and in which byte order,
 * its header, its checksum sums and rule, its records and their layout, and,
 * when they are not a valid blob, the first problem and where it lies.
 * Untrusted input: reads nothing outside [0, length) and, after the 24 header
 * bytes, nothing at or past the header's size; time linear in the bytes,
 * whatever they hold.
 * bytes: the descriptor, only read; its data may be null when its length is 0.
 * out: out->struct_size must be set to the caller's sizeof(ox_mkn_inspection).
 *   The library fills the first min(struct_size, its own size) bytes, leaves
 *   the rest as the caller set it and writes the size it filled back to
 *   struct_size.  Unlike other out-parameters it is written whenever the
 *   call returns ox_mkn_ok, for bytes that are no blob too.
 * Valid means what ox_mkn_find_blob reports: the magic word in either
 * order, a size of at least 24 within the bytes, records that tile
 * [24, size) exactly and a checksum rule that holds in the blob's own order
 * (ox_mkn_is_valid, which walks no records, accepts more).  Bytes after the
 * size do not count against a blob.  The records are walked once, for the
 * description and the layout together.  Telling the layout needs the
 * (format, name) pairs that repeat: with two records or more, the walk keeps
 * each record's pair and offset and the repeats are found (by a map of the
 * names of each data format when there are many records a format, else by
 * a radix sort; linear either way) in at most 16 bytes per record, or an
 * eighth of the blob's bytes when that is more (at most 2 per blob byte),
 * allocated from the heap for the call and freed before it returns; without
 * that memory the layout is ox_mkn_layout_unknown and the rest is filled all
 * the same.  Thread-safe; allocates nothing else.
 * Returns:
 *  ox_mkn_ok           - described: out filled as above;
 *  ox_mkn_bad_argument - bytes or out null, data null with a nonzero length,
 *                        or struct_size below OX_MKN_INSPECTION_SIZE_V1; out
 *                        is not written. */
OX_MKN_API ox_mkn_result ox_mkn_inspect(const ox_mkn_buffer *bytes, ox_mkn_inspection *out);

/* Words a problem kind in one sentence, so every front end words problems the
 * same way.
 * problem: an ox_mkn_problem, or any other value.
 * Returns: the sentence ("the size word claims more bytes than there are",
 *   ...), or "unknown problem" for any other value; static, never null. */
OX_MKN_API const char *ox_mkn_problem_text(uint32_t problem);

/* A blob that ox_mkn_find_blob found: valid as ox_mkn_inspect says, at
 * offset, counted from the start of the stream (the window's offset plus
 * its position in the window).  24 bytes on every target. */
typedef struct ox_mkn_found_blob {
    uint64_t offset;
    uint32_t size; /* the blob's size word, in host order */
    uint32_t record_count;
    uint32_t byte_order;    /* ox_mkn_order_host or ox_mkn_order_opposite */
    uint32_t checksum_rule; /* ox_mkn_checksum_byte_sum, _word_sum or _both */
} ox_mkn_found_blob;

/* What a call of ox_mkn_find_blob leaves to do (ox_mkn_find_status.state). */
enum {
    ox_mkn_find_more = 0,   /* the array filled: call again with the same window, from resume */
    ox_mkn_find_window = 1, /* the window is done up to resume: give the next window, starting
                               at or before resume and reaching need_end at least */
    ox_mkn_find_done = 2    /* the last window is done: every blob has been reported */
};

/* ox_mkn_find_blob's report.  24 bytes on every target. */
typedef struct ox_mkn_find_status {
    uint64_t resume;   /* stream offset: every blob before it has been reported; the next
                          call's from */
    uint64_t need_end; /* with ox_mkn_find_window: the stream offset the next window must
                          reach at least (what a candidate at resume needs to be judged, or
                          resume + 24, a whole header, when none is pending); otherwise 0 */
    uint32_t count;    /* entries written to found */
    uint32_t state;    /* ox_mkn_find_more, _window or _done */
} ox_mkn_find_status;

/* A blob finder: the working memory of ox_mkn_find_blob and what it has
 * learnt of the current window.  Opaque; created by ox_mkn_finder_create,
 * freed by ox_mkn_finder_free; one finder serves one scan at a time, on one
 * thread at a time. */
typedef struct ox_mkn_finder ox_mkn_finder;

/* Creates a blob finder.  It holds no memory for windows until
 * ox_mkn_find_blob needs it.
 * Returns: the finder, owned by the caller (free it with ox_mkn_finder_free),
 *   or null when memory lacks. */
OX_MKN_API ox_mkn_finder *ox_mkn_finder_create(void);

/* Frees a finder and its working memory.
 * finder: from ox_mkn_finder_create, or null (then nothing is done).
 * Returns: nothing. */
OX_MKN_API void ox_mkn_finder_free(ox_mkn_finder *finder);

/* Tells a finder where the stream it scans ends, when the caller knows it
 * (a regular file's size): a candidate whose claimed size reaches past that
 * end is refuted at once, so no window is grown for it and the bytes kept
 * stay those of the windows the caller reads.
 * finder: from ox_mkn_finder_create.
 * stream_end: the stream offset just past its last byte; UINT64_MAX (what a
 *   new finder holds) when it is not known.
 * From then on a window that reaches stream_end is the stream's last, with
 * or without ox_mkn_find_last, and a window reaching past it is refused.
 * A new value makes the next call judge its window afresh.
 * Returns:
 *  ox_mkn_ok           - the end set;
 *  ox_mkn_bad_argument - finder null. */
OX_MKN_API ox_mkn_result ox_mkn_finder_set_stream_end(ox_mkn_finder *finder, uint64_t stream_end);

/* Flags of ox_mkn_find_blob. */
enum {
    ox_mkn_find_last = 1 /* the window runs to the end of the stream: nothing follows it */
};

/* Finds the valid blobs (as ox_mkn_inspect judges them, in either byte
 * order) that start in a window of a stream at or after stream offset from.
 * Untrusted input: reads nothing outside the window.
 * finder: from ox_mkn_finder_create; one thread at a time, different finders
 *   are independent.
 * window: the bytes, only read, and unchanged between calls on it; its data
 *   may be null when its length is 0.
 * window_offset: the stream offset of the window's first byte.
 * from: a stream offset within [window_offset, window_offset + length].
 * flags: ox_mkn_find_last or 0.
 * found: capacity entries; the blobs go there in increasing offset order, at
 *   most capacity of them.
 * status: gets what was found and what is left to do.
 * Nested and overlapping blobs are all reported.  A whole file or
 * buffer is one window with ox_mkn_find_last; a stream is read one window
 * at a time:
 *
 *     from = 0, window at offset 0, flags 0 (ox_mkn_find_last once the stream ends)
 *     loop: ox_mkn_find_blob(finder, &window, offset, from, flags, found, n, &status)
 *           report status.count blobs; from = status.resume
 *           _more:   call again with the same window
 *           _window: keep the bytes from resume on, read on to at least
 *                    need_end (or the end of the stream), call with that window
 *           _done:   stop
 *
 * A candidate whose header or claimed size reaches past a window that is not
 * the last is left undecided unless its bytes already refute it: the call
 * then stops there (resume) with the bytes it needs (need_end: the blob's
 * end, or sooner, the next point where its records can be refuted).
 *
 * Cost and memory.  The finder judges every candidate of a window together
 * when it first sees the window (a call with from equal to window_offset, or
 * another window than the last call's), in time linear in the window,
 * whatever it holds; calls that continue on the same window
 * (ox_mkn_find_more) only report.  A window
 * given again after ox_mkn_find_window is judged again from resume on: for
 * linear total time, make each such window at least twice as long as the
 * bytes from resume to the previous window's end (a caller that slides a
 * window of fixed size W > 48 bytes and grows it that way for a candidate
 * needs at most twice the stream's length of work).  Working memory is
 * allocated from the heap, kept between calls and freed with the finder: a
 * bitmap and ranks of the offsets the chains lead to (3/16 byte per window
 * byte, only when many chains are judged together), prefix sums (1 byte per
 * window byte, only when the blobs whose sums are wanted cover more than
 * twice the window), 16 bytes per candidate (a magic word in either order)
 * and 24 per record header the chains of many candidates lead to: at most
 * 31 bytes per window byte, and next to nothing on bytes with few candidates.
 * Returns:
 *  ox_mkn_ok           - status filled (found holds status.count entries);
 *  ox_mkn_no_memory    - the working memory could not be allocated; nothing
 *                        is reported for this window and status is not written
 *                        (a later call may succeed);
 *  ox_mkn_bad_argument - finder, window or status null, found null with a
 *                        nonzero capacity, data null with a nonzero length,
 *                        from outside the window, a window reaching past the
 *                        stream end told (ox_mkn_finder_set_stream_end), or
 *                        unknown flags; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_find_blob(ox_mkn_finder *finder, const ox_mkn_buffer *window,
                                          uint64_t window_offset, uint64_t from, uint32_t flags,
                                          ox_mkn_found_blob *found, uint32_t capacity,
                                          ox_mkn_find_status *status);

/* ------------------------------------------------------------------------ */
/* Opened blobs                                                             */
/* ------------------------------------------------------------------------ */

/* Opens bytes as a blob: judges them as ox_mkn_inspect does, in either byte
 * order, copies the blob into the caller's buffer and converts that copy to
 * host order once, so that every reader afterwards reads host-order bytes.
 * Untrusted input: reads nothing outside [0, bytes->length), writes nothing
 * outside [0, capacity) of copy, and never writes the input.
 * bytes: the descriptor, only read; its data may be null when its length is 0.
 * key: 16 bytes (only read), or null.  A blob in the opposite byte order is
 *   converted by ox_mkn_change_endianness_with_key with it, so that the
 *   records scrambled under it read back with their values; without a key,
 *   by ox_mkn_change_endianness.  A host-order blob is copied unchanged.
 * copy: capacity writable bytes, not overlapping the input; may be null when
 *   capacity is 0.  It gets the blob's size bytes (the header's size word),
 *   in host order; bytes after the size are not copied.
 * capacity: at least the blob's size; the input's length always suffices.
 * out: out->struct_size set as for ox_mkn_inspect.  It gets the inspection
 *   of the input (header words in host order, sums and checksum rule judged
 *   in the input's own order, byte_order telling whether the copy was
 *   converted), written whenever the call returns ox_mkn_ok, ox_mkn_bad_data
 *   or ox_mkn_no_room.  Record offsets, the layout and the filler are the
 *   same in the input and in the copy.
 * other_keys: null, or where the number of records converted under a key id
 *   other than key's goes (0 for a host-order blob); written with copy.
 * A blob whose checksum holds by neither rule (problem ox_mkn_problem_checksum)
 * is opened: the records tile it.  Memory: what ox_mkn_inspect takes to tell
 * the layout.  Thread-safe.
 * Returns:
 *  ox_mkn_ok           - copy holds the blob in host order;
 *  ox_mkn_bad_data     - no readable blob: out->problem is neither
 *                        ox_mkn_problem_none nor ox_mkn_problem_checksum
 *                        (ox_mkn_problem_message words it); copy untouched;
 *  ox_mkn_no_room      - capacity is below out->size; copy untouched;
 *  ox_mkn_bad_argument - bytes or out null, data null with a nonzero length,
 *                        struct_size below OX_MKN_INSPECTION_SIZE_V1, copy
 *                        null with a nonzero capacity, or copy overlapping
 *                        the input; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_open_blob(const ox_mkn_buffer *bytes, const uint8_t *key,
                                          void *copy, uint32_t capacity, ox_mkn_inspection *out,
                                          uint32_t *other_keys);

/* Where a record lies in the layout of an inspection (ox_mkn_record_place). */
enum {
    ox_mkn_place_unknown = 0,   /* no layout tells, or the offset is outside the records */
    ox_mkn_place_section_1 = 1, /* a record of section 1 */
    ox_mkn_place_section_2 = 2, /* a record of section 2 */
    ox_mkn_place_filler = 3     /* the filler that joins the two sections */
};

/* Tells in which section a record lies, or that it is the filler, as the
 * layout of an inspection names them.
 * inspection: one ox_mkn_inspect, ox_mkn_open_blob or
 *   ox_mkn_prepare_described filled; only read; null gives
 *   ox_mkn_place_unknown.
 * offset: a record's offset from the blob's first byte (its header's).
 * A record of format 0, key id 0 and name 0 is the filler only where the
 * layout says so: front ends ask here rather than test the header.
 * Returns: ox_mkn_place_filler for the layout's filler (filler_size nonzero,
 *   offset filler_offset); ox_mkn_place_section_1 for an offset from 24 up to
 *   section1_end; ox_mkn_place_section_2 from section2_offset up to size;
 *   ox_mkn_place_unknown for any other offset, and for every offset when
 *   the layout is not ox_mkn_layout_one_section, _filler or _two_sections. */
OX_MKN_API uint32_t ox_mkn_record_place(const ox_mkn_inspection *inspection, uint32_t offset);

/* Prepares a store's blob as ox_mkn_prepare does and describes it from the
 * store's own knowledge of its sections.
 * context: the store.
 * section: as for ox_mkn_prepare.
 * blob: gets the view ox_mkn_prepare returns (borrowed as it says).
 * out: out->struct_size set as for ox_mkn_inspect; gets the inspection
 *   ox_mkn_inspect gives of the blob, except that the sections are the
 *   store's, not a reading of the bytes.
 * The layout is ox_mkn_layout_one_section for a blob of section 1 alone;
 * ox_mkn_layout_filler, with the filler prepare wrote, for both sections
 * with section 1's free tail bridged; ox_mkn_layout_two_sections when the
 * sections meet exactly.  So a record of format 0, key id 0 and name 0 that
 * the store holds in section 1 is a record of section 1, never the filler,
 * and a blob whose records repeat a (format, name) pair still has its
 * sections.  A free tail of 1 to 7 bytes with records in section 2, which
 * the store's own functions never leave, gets no filler from prepare; such
 * a blob is described by ox_mkn_inspect.  Time linear in the blob (the
 * checksum's byte sum and the word sum); nothing is allocated, except where
 * ox_mkn_inspect describes the blob.
 * Returns:
 *  ox_mkn_ok           - prepared and described;
 *  ox_mkn_bad_argument - context, blob or out null, or struct_size below
 *                        OX_MKN_INSPECTION_SIZE_V1; nothing prepared or
 *                        written. */
OX_MKN_API ox_mkn_result ox_mkn_prepare_described(ox_mkn_context *context, uint32_t section,
                                                  ox_mkn_buffer *blob, ox_mkn_inspection *out);

/* Words why bytes are not a valid blob, with the numbers that locate the
 * fault, as `mknt` prints it, e.g.
 *     truncated: the size word claims more bytes than there are: 168, and there are only 167
 *     record 3 at offset 54: a record that reaches past the blob's end: size 200, and the
 *       blob ends at 168   (one line)
 * Untrusted input: reads nothing outside [0, bytes->length) nor, after the
 * header, at or past the header's size; time linear in the bytes.
 * bytes: the bytes judged as ox_mkn_inspect judges them, only read; its data
 *   may be null when its length is 0.
 * available: how many bytes there are in all when bytes holds only the first
 *   of them (a header read from a file of that size); 0 when bytes holds
 *   them all (then bytes->length counts).
 * text: capacity writable chars, or null when capacity is 0.
 * capacity: the most chars written, the terminating NUL included.
 * The message begins with "not an MKNT blob: " when the bytes do not start
 * a blob (no bytes, fewer than a header, no magic), with "truncated: " when
 * the size word claims more than there are, and with "record N at offset O: "
 * for a fault in the record chain; after it come the ox_mkn_problem_text of
 * the kind and its numbers.  A valid blob gives "a valid blob".  The text is
 * ASCII, except that a magic of printable bytes is quoted as it is.
 * Returns: the length of the whole message, without the NUL, as snprintf
 *   does: text holds its first capacity - 1 chars and a NUL when capacity is
 *   above 0, so a result at or above capacity means it was cut; 0, with
 *   nothing written, when bytes is null or its data null with a nonzero
 *   length. */
OX_MKN_API size_t ox_mkn_problem_message(const ox_mkn_buffer *bytes, uint64_t available, char *text,
                                         size_t capacity);

/* ------------------------------------------------------------------------ */
/* Conversion, merging and byte order                                       */
/* ------------------------------------------------------------------------ */

/* Builds a new, enabled store context from a blob.  Untrusted input.
 * blob: the descriptor of N = blob->length bytes, only read; it may be freed
 *   after the call.
 * The header is the blob's first 24 bytes unchanged, section 1 holds the
 * N - 24 bytes that follow (its capacity), and section 2 is empty with
 * capacity 0.  The records are walked from offset 24 bounded by N; the walk
 * ends before a record whose header is cut off by N, whose size is below 8
 * or whose size reaches past N.  The records before that are section 1's
 * (counted); that record and everything after it are section 1's free
 * space, kept as given until records are written over it (what the store
 * later vacates is cleared as ox_mkn_delete_record says).  Nothing else is
 * tested (not the magic, the header's size or checksum).  The block also
 * holds section 1's record index, as ox_mkn_init's; where the blob holds a
 * format and name twice, the first is the one the store finds, as a walk
 * would.
 * Returns: the context, owned by the caller (freed with ox_mkn_uninit), or
 *   null for a null descriptor or data pointer, N below 24, or no memory. */
OX_MKN_API ox_mkn_context *ox_mknt_to_mkn(const ox_mkn_buffer *blob);

/* Copies every record of one store into another.
 * destination: the store written, with the same rule as ox_mkn_add_record;
 *   a disabled destination is left unchanged.
 * source: the store read, only read; not destination.
 * Section 1 goes into section 1, section 2 into section 2, in chain order.
 * Each copy has key_id 0, the source's format and name, and the source's
 * payload bytes cut to whole elements, copied without any transform (a
 * scrambled record stays scrambled).  A record that does not fit is skipped
 * without notice (a destination record of its format and name but another
 * size is removed all the same, as ox_mkn_add_record says).
 * Returns:
 *  ox_mkn_ok           - merged, however many records were skipped;
 *  ox_mkn_bad_argument - either context null, or both the same; nothing
 *                        changed. */
OX_MKN_API ox_mkn_result ox_mkn_merge(ox_mkn_context *destination, const ox_mkn_context *source);

/* clang-format off: the Returns: list below keeps its layout. */
/* Converts a blob in place from one byte order into the other.  Untrusted
 * input: never writes outside blob->length bytes.
 * blob: the descriptor; its bytes are rewritten, the descriptor is not.
 * The direction is the magic's: host order (the first four bytes, read as a
 * host-order word, give OX_MKN_MAGIC) becomes the opposite order (they give
 * OX_MKN_MAGIC byte-reversed), and back.  The six header words, each
 * record's size and name_id and each 2-, 4- or 8-byte payload element are
 * byte-reversed; single bytes stay, and so do the trailing bytes of a
 * payload that is not a whole number of elements.  Records are walked from
 * offset 24 up to the smaller of the header's size and blob->length.  The
 * checksum is only reversed (byte order does not change a byte sum).
 * A scrambled payload is reversed as it is stored.  The keystream XORs bytes
 * by their position from the payload's start, and element reversal moves
 * bytes, so the two do not commute: a scrambled record of 2-, 4- or 8-byte
 * elements converted by this function does not give a peer of the other byte
 * order the original values when it descrambles them with the key (records of
 * 1-byte elements do).  ox_mkn_change_endianness_with_key converts such
 * records for the peer.
 * Converting twice restores the bytes exactly when the first call returned
 * ox_mkn_ok.  After ox_mkn_bad_data it need not: the record the walk stopped
 * at is left as it was, and a second call reads it in the other order, where
 * it may be a record that fits (a size word 0x08000000 that reaches past the
 * end of a 32-byte blob reads as 8 reversed) and is then converted.
 * Returns:
 *  ox_mkn_ok           - converted, also when the walk stopped at a record of
 *                        size 0 (that record and all after it unchanged);
 *  ox_mkn_bad_data     - the magic is in neither order (nothing changed); or
 *                        a record's header or size does not fit before the
 *                        walk's end, or its size is 1 to 7 (the header and the
 *                        records before it are converted, that record and all
 *                        after it unchanged);
 *  ox_mkn_bad_argument - null descriptor or data, or length below 24
 *                        (nothing changed). */
OX_MKN_API ox_mkn_result ox_mkn_change_endianness(const ox_mkn_buffer *blob);
/* clang-format on */

/* ox_mkn_change_endianness, with the records scrambled under key converted
 * so that a peer of the other byte order reads their values.  Untrusted
 * input: never writes outside blob->length bytes; nothing is allocated or
 * copied.
 * blob: as for ox_mkn_change_endianness.
 * key: 16 bytes, only read; null for none.
 * other_keys: null, or where the count of records under other keys goes.
 * Each record whose key_id is ox_mkn_calculate_key_id(key) is descrambled in
 * place, its elements are reversed and it is scrambled again, so that a peer
 * of the other byte order that descrambles it with the same key reads the
 * original values.  Records under other key ids are converted as
 * ox_mkn_change_endianness converts them and counted.  A null key matches no
 * record: the conversion is the plain one and every scrambled record is
 * counted.  Key ids are 8-bit digests: a record scrambled under a different
 * key that shares key's id is treated as key's, and its values come out
 * wrong under either key.
 * Checksum: when the input's checksum word, read in the input's order, is
 * the byte sum of its record area (the header's size within blob->length),
 * it is recomputed as the byte sum of the converted bytes; otherwise it is
 * only reversed, as by ox_mkn_change_endianness.
 * Converting twice with the same key restores the bytes exactly when the
 * first call returned ox_mkn_ok (after ox_mkn_bad_data, see
 * ox_mkn_change_endianness), except that an input checksum which is not its
 * record area's byte sum but happens to equal the converted bytes' sum is
 * recomputed by the second call.
 * When other_keys is not null, *other_keys is always written, also on
 * failure: the number of records, of any element width, converted under a
 * nonzero key id other than key's (0 when nothing was converted).
 * Returns: the results of ox_mkn_change_endianness, for the same blobs. */
OX_MKN_API ox_mkn_result ox_mkn_change_endianness_with_key(const ox_mkn_buffer *blob,
                                                           const uint8_t *key,
                                                           uint32_t *other_keys);

/* ------------------------------------------------------------------------ */
/* Diagnostic dump                                                          */
/* ------------------------------------------------------------------------ */

/* Prints a blob's records to the C library's standard output, one line per
 * record, or their payload bytes back to back.  Untrusted input (blob and
 * header text).
 * blob: the descriptor, only read; accepted as by ox_mkn_get_record.
 * header_text: NUL-terminated C header text, or null: the names (text mode
 *   only), read exactly as ox_mkn_read_name_table reads them (the rules are
 *   stated once, under "Record names from header text" below).
 * enum_name: NUL-terminated, or null: the caller's type name, as for
 *   ox_mkn_read_name_table.
 * name_filter: 0 selects every record with a nonzero name id (so a filler
 *   record never shows); any other value selects the records whose name id
 *   equals it (so a value of 0x10000 or more selects none).
 * raw: nonzero for raw mode: the payload bytes back to back with nothing
 *   between them.
 * key: 16 bytes, only read, or null.  A selected record with a nonzero key_id
 *   other than ox_mkn_calculate_key_id(key) (any nonzero key_id when key is
 *   null) is passed over.  A record scrambled under key is descrambled in a
 *   working copy.
 * Output goes through printf, putchar and fwrite; the stream is never
 * flushed.  Records are walked from offset 24 bounded by the header's size; a
 * record of size 0 or below 8, reaching past the header's size, or a tail
 * under 8 bytes ends the walk quietly.
 * A line is
 *   - the prefix: "<id>: " without a table; the entry's name alone (no
 *     separator) when the table names the id (the first such entry);
 *     "Unknown_<id>: " when it does not;
 *   - one text per whole element of the record's data format, each beginning
 *     with a space: " %d" / " %u" for the 8-, 16- and 32-bit integers, " %lld"
 *     / " %llu" for the 64-bit ones, " %f" for floats and for the fixed-point
 *     formats (raw value converted to float, times 2^-16 or 2^-8 in single
 *     precision), " %d" of each byte read as signed for formats without an
 *     element type; format 9 writes one space and then the bytes unchanged
 *     (nothing for an empty payload);
 *   - a line feed.
 * When memory for a scrambled record's working copy cannot be obtained,
 * nothing is printed for that record.  Memory shortage while reading the
 * names shows only as plain-number or "Unknown_" prefixes (or an empty name).
 *
 * Returns:
 *  ox_mkn_ok           - the blob accepted (whatever was printed);
 *  ox_mkn_bad_data     - the blob fails acceptance; nothing printed and the
 *                        header text not read. */
OX_MKN_API ox_mkn_result ox_mkn_print_record(const ox_mkn_buffer *blob, const char *header_text,
                                             const char *enum_name, uint32_t name_filter,
                                             uint8_t raw, const uint8_t *key);

/* ------------------------------------------------------------------------ */
/* Record names from header text                                            */
/* ------------------------------------------------------------------------ */

/* The reader of header text behind ox_mkn_print_record, for tools that name
 * records or check a header: the dump and these functions share one
 * implementation, so they always give the same name to an id.
 *
 * The reader is tolerant and is no C parser.  It finds a declaration in the
 * typedef form, a body in braces followed by the type name,
 *     typedef enum { GAIN = 7, LEVEL, } ox_mkn_dnid;
 * and knows comments, white space, commas, "=" and decimal digits only.
 *
 * Finding the declaration.  At every position of the text these type names
 * are tried in this order, and the first that the text there begins with
 * decides (a suffix such as "_t" after it does not matter):
 *     ox_mkn_dfid, "T3A_MknDataFormat_ID"   data-format names: never a table,
 *                                           and they hide the names below
 *     enum_name (when non-null, non-empty)  }
 *     ox_mkn_dnid, "T3A_MknDataName_ID"     } data-name names
 * A data-name name declares a table when the first character before it that
 * is not white space is a "}" (a comment there does not count) and some "{"
 * precedes that "}".  The body runs from the nearest "{" before the "}"
 * (braces are not paired), white space after the "{" skipped, up to the "}".
 * A type name written only before the "{" (enum ox_mkn_dnid { ... };) is not
 * found.  The last such declaration in the text gives the table; an earlier
 * one is replaced (ox_mkn_name_table_declaration reports it).
 *
 * Reading the body.  Comments (from "//" to the end of the line; from
 * slash-star to the next star-slash, where the star of the opener may begin
 * the closer; an unclosed comment runs to the end of the body) and white space
 * are dropped, so "A B," and A, a block comment, B and a comma are one name
 * "AB"; commas and "=" inside comments do not count.  "," and "=" separate
 * tokens, and the entry count is the number of
 * commas modulo 256.  The entries are made from the tokens in order: a token
 * names an entry; when the next token begins with a decimal digit, its leading
 * digits are the value (saturated at 2147483647) and the token after it names
 * the next entry; otherwise the value is the previous one plus one (0 for the
 * first entry; 2147483647 plus one is -2147483648) and that next token names the next entry.
 * Entries past the last token have empty names.  Consequences a header author
 * meets:
 *  - only decimal values are read: 0x10 reads as 0, 010 as 10, 2 + 3 as 2;
 *  - a value in parentheses, a negative value, an expression or another
 *    enumerator's name is no value: the entry takes the previous value plus
 *    one, and that text becomes the name of the next entry ("A = -1, B," gives
 *    A 0 and "-1" 1);
 *  - an enumerator counts only when a comma follows it: the last one without
 *    a comma is dropped;
 *  - surplus commas give entries with empty names at the end, since there
 *    are no empty tokens ("A,,B," gives A 0, B 1 and "" 2);
 *  - the count wraps: 256 enumerators (commas) give no entries, 300 give 44.
 *
 * Positions are byte offsets into header_text (size_t, from 0).  The reader
 * never modifies its inputs and keeps no state; every function here is
 * thread-safe on distinct tables and on one table shared by readers, and runs
 * in time linear in the length of its inputs whatever they hold.  Untrusted
 * input: any text is accepted. */

/* A table of record names read from header text.  Opaque; created by
 * ox_mkn_read_name_table, freed by ox_mkn_free_name_table.  An empty table
 * (no entries) is a table: the dump then prints every record as unknown. */
typedef struct ox_mkn_enum_table ox_mkn_enum_table;

/* One entry of a table, as ox_mkn_name_table_entry reports it.
 * name: NUL-terminated, never null, owned by the table (valid until it is
 *   freed): the characters of the name token without the white space and
 *   comments inside it; "" for an entry without a token, and also when memory
 *   for the copy of the name lacked (then the positions still show the token).
 * value: the enumerator's value as the reader sees it.
 * name_begin, name_end: the offsets of the name token's first character and
 *   one past its last, white space and comments inside it included (for
 *   "A B," from A to just after B); both 0 (equal) when the entry has no
 *   token.
 * value_in_text: 1 when value was read from the token at value_begin ..
 *   value_end (the whole token: for "12abc" all five characters, of which the
 *   leading digits give the value); 0 when the value is implicit (the previous
 *   value plus one, or 0), and then value_begin and value_end are 0. */
typedef struct ox_mkn_enum_entry {
    const char *name;
    int32_t value;
    int value_in_text;
    size_t name_begin, name_end;
    size_t value_begin, value_end;
} ox_mkn_enum_entry;

/* Which type name closed the declaration (ox_mkn_enum_declaration). */
enum {
    ox_mkn_type_name_caller = 1, /* enum_name */
    ox_mkn_type_name_dnid = 2,   /* ox_mkn_dnid */
    ox_mkn_type_name_t3a = 3     /* "T3A_MknDataName_ID" */
};

/* The declaration a table was read from, as ox_mkn_name_table_declaration
 * reports it.  All positions are offsets into the header text.
 * type_name: where the recognised type name begins (after the "}" and white
 *   space); type_name_length: the characters that were compared (11, 18 or
 *   the length of enum_name; a suffix is not included); type_name_kind: one of
 *   ox_mkn_type_name_caller, _dnid, _t3a (enum_name is tried before the
 *   built-in names, so a caller's name equal to one of them reports _caller).
 * open_brace, close_brace: the "{" and the "}"; body_begin: the first
 *   character of the body (after the white space that follows the "{"); the
 *   body is body_begin up to close_brace, excluded, and may be empty.
 * comma_count: the commas of the body outside comments, not reduced: the
 *   table has comma_count % 256 entries, and comma_count - that many
 *   enumerators are lost to the wrap.
 * replaces_earlier: 1 when an earlier data-name declaration stands in the text
 *   (ending at an earlier "}"), which this one replaced; earlier_type_name and
 *   earlier_close_brace give the nearest such one (both 0 when there is
 *   none). */
typedef struct ox_mkn_enum_declaration {
    size_t type_name;
    size_t type_name_length;
    int type_name_kind;
    size_t open_brace;
    size_t body_begin;
    size_t close_brace;
    size_t comma_count;
    int replaces_earlier;
    size_t earlier_type_name;
    size_t earlier_close_brace;
} ox_mkn_enum_declaration;

/* Reads the record-name table out of C header text, as ox_mkn_print_record
 * does (rules above).  Untrusted input; linear time; thread-safe.
 * header_text: NUL-terminated, or null; only read, and not kept.
 * enum_name: the caller's own type name of the enumeration, NUL-terminated;
 *   null or "" for none (then only ox_mkn_dnid and "T3A_MknDataName_ID").
 * Returns: the table, owned by the caller (free it with
 *   ox_mkn_free_name_table); a table with no entries is not null.  Null when
 *   the text is null or empty, holds no data-name declaration, or memory ran
 *   out. */
OX_MKN_API ox_mkn_enum_table *ox_mkn_read_name_table(const char *header_text,
                                                     const char *enum_name);

/* Gives the name a table gives to a record's name id.  Thread-safe.
 * table: from ox_mkn_read_name_table, or null.
 * name_id: the id; the first entry, in declaration order, whose value equals
 *   it names it (so an entry with a negative value or one above 65535 never
 *   matches).
 * Returns: that entry's name, owned by the table ("" for an entry with an
 *   empty name); null when no entry has the value, or for a null table. */
OX_MKN_API const char *ox_mkn_find_record_name(const ox_mkn_enum_table *table, uint16_t name_id);

/* Frees a name table and its names; every string and position obtained from
 * it becomes invalid.
 * table: from ox_mkn_read_name_table, or null (then nothing is done).
 * Returns: nothing. */
OX_MKN_API void ox_mkn_free_name_table(ox_mkn_enum_table *table);

/* Counts a name table's entries.
 * table: from ox_mkn_read_name_table, or null.
 * Returns: 0 to 255 (the comma count modulo 256); 0 for a null table. */
OX_MKN_API size_t ox_mkn_name_table_count(const ox_mkn_enum_table *table);

/* Copies one entry of a name table.
 * table: from ox_mkn_read_name_table.
 * index: the entry's number, from 0, in declaration order.
 * entry: gets the entry; its name is owned by the table.
 * Returns:
 *  ox_mkn_ok           - copied;
 *  ox_mkn_bad_argument - table or entry null, or index at or past
 *                        ox_mkn_name_table_count(table); *entry untouched. */
OX_MKN_API ox_mkn_result ox_mkn_name_table_entry(const ox_mkn_enum_table *table, size_t index,
                                                 ox_mkn_enum_entry *entry);

/* Describes the declaration a name table was read from.
 * table: from ox_mkn_read_name_table.
 * declaration: gets the description.
 * Returns:
 *  ox_mkn_ok           - copied;
 *  ox_mkn_bad_argument - table or declaration null; *declaration untouched. */
OX_MKN_API ox_mkn_result ox_mkn_name_table_declaration(const ox_mkn_enum_table *table,
                                                       ox_mkn_enum_declaration *declaration);

/* ------------------------------------------------------------------------ */
/* Name warnings                                                            */
/* ------------------------------------------------------------------------ */

/* The reader of a names header for front ends: the declaration chosen by type
 * name, its table, and every place where a C compiler reads the header
 * otherwise than the table does, each as a warning with its line.
 *
 * The table stays the one ox_mkn_read_name_table reads (the rules above);
 * the warnings say where C disagrees.  To read the header as C does, the text
 * is also lexed as C lexes it: comments, string and character literals, and
 * preprocessor lines ("#" first on its line, comments aside).  A declaration
 * whose type name or closing "}" lies inside a comment or a literal is one C
 * does not see: it is never chosen, and is warned about.  The declaration
 * chosen is, of the others, the last one of type_name when type_name is given
 * and the text has one, else the last one of any data-name type name.
 * Initializers are evaluated as C evaluates an integer constant (decimal,
 * hexadecimal, octal and binary literals with suffixes, character literals,
 * one sign); other expressions are not evaluated and said so. */

/* What a name warning is about (ox_mkn_name_warning.kind). */
enum {
    ox_mkn_name_warning_no_declaration = 1,   /* no declaration C sees: no record is named */
    ox_mkn_name_warning_type_name_unused = 2, /* type_name declares nothing C sees */
    ox_mkn_name_warning_replaced = 3,         /* an earlier declaration, replaced */
    ox_mkn_name_warning_hidden = 4,           /* a declaration in a comment or literal */
    ox_mkn_name_warning_branch = 5,           /* the chosen one in a preprocessor branch */
    ox_mkn_name_warning_directive = 6,        /* a preprocessor line in the body, read as text */
    ox_mkn_name_warning_read_otherwise = 7,   /* a value C gives otherwise */
    ox_mkn_name_warning_not_evaluated = 8,    /* an initializer the checker does not evaluate */
    ox_mkn_name_warning_dropped = 9,          /* the last enumerator, with no comma after it */
    ox_mkn_name_warning_wrapped = 10,         /* enumerators lost to the count's wrap at 256 */
    ox_mkn_name_warning_run_out = 11,         /* enumerators after the table's last entry */
    ox_mkn_name_warning_no_entry = 12,        /* an enumerator the table has no entry for */
    ox_mkn_name_warning_renamed = 13,         /* an entry named otherwise, or no identifier */
    ox_mkn_name_warning_extra_entry = 14,     /* an entry C does not have */
    ox_mkn_name_warning_no_name_id = 15,      /* a value no name id can hold */
    ox_mkn_name_warning_declared_twice = 16   /* a name declared again */
};

/* One warning, as ox_mkn_read_names passes it to the caller's function.
 * kind: one of the ox_mkn_name_warning_ constants.
 * line: the 1-based line of the header text it is about; 0 for the text as a
 *   whole (no declaration).
 * message: the warning's text (UTF-8 as far as the header is; no line feed
 *   added), message_length bytes, NUL-terminated; valid only during the call.
 * related_line: the other line the message names (the declaration that gives
 *   the table, the first declaration of a name, ...), or 0 for none. */
typedef struct ox_mkn_name_warning {
    int kind;
    size_t line;
    const char *message;
    size_t message_length;
    size_t related_line;
} ox_mkn_name_warning;

/* A caller's function for warnings: returns 0 to go on; any other value stops
 * ox_mkn_read_names, which then returns ox_mkn_stopped without calling it
 * again. */
typedef int (*ox_mkn_name_warning_fn)(void *context, const ox_mkn_name_warning *warning);

/* Reads a names header: the table of the chosen declaration, the prefix of
 * the text that makes ox_mkn_read_name_table and ox_mkn_print_record read that
 * same declaration, and the warnings, in the order of their lines.  Untrusted
 * input; time linear in length (and the type name); memory linear in length.
 * A warning a header can repeat without bound (a comma with no enumerator, a
 * preprocessor line in the body, a declaration in a comment or a literal) is
 * given 32 times, then once more with the count of the rest.
 * header_text: length bytes, only read; the text ends at its first NUL byte,
 *   if one lies within length (as it ends for the other readers).  May be null
 *   when length is 0.
 * type_name: NUL-terminated, or null or "" for none: the caller's type name,
 *   as enum_name of ox_mkn_read_name_table, and the choice of declaration
 *   (the last one of that name; without one of that name, the default, and a
 *   warning).
 * table: gets the table (free it with ox_mkn_free_name_table), equal to what
 *   ox_mkn_read_name_table gives for the first *prefix_end bytes of the text
 *   with type_name; null when C sees no declaration.  May be null: the table
 *   is then not kept.
 * prefix_end: gets the length of that prefix: the text's length (up to the
 *   NUL) when the chosen declaration is the one ox_mkn_read_name_table takes
 *   from the whole text, the end of the chosen declaration's type name when
 *   it is an earlier one, 0 when there is none.  May be null.
 * warn, context: called once per warning; warn may be null.
 * Every message is written before the first is passed on.  On any result
 * other than ox_mkn_ok, *table and *prefix_end are untouched.
 * Returns:
 *  ox_mkn_ok           - read, every warning passed on;
 *  ox_mkn_bad_argument - header_text null with a nonzero length;
 *  ox_mkn_no_memory    - working memory lacked; no warning was passed on;
 *  ox_mkn_stopped      - warn returned nonzero. */
OX_MKN_API ox_mkn_result ox_mkn_read_names(const char *header_text, size_t length,
                                           const char *type_name, ox_mkn_enum_table **table,
                                           size_t *prefix_end, ox_mkn_name_warning_fn warn,
                                           void *context);

/* ------------------------------------------------------------------------ */
/* The JSON document of a blob, and the comparison of two blobs             */
/* ------------------------------------------------------------------------ */

/* A caller's sink for text: called with the next length bytes of the output
 * (not null-terminated, valid only during the call).  Returns 0 to go on;
 * any other value stops the call that writes (which then returns
 * ox_mkn_stopped without calling it again). */
typedef int (*ox_mkn_write_fn)(void *context, const char *text, size_t length);

/* Writes the JSON document of a blob, the one `mknt json` writes and
 * `mknt build` turns back into the same bytes.  Untrusted input: reads
 * nothing outside [0, length) nor at or past the header's size; time linear
 * in the blob.
 * blob: only read; its bytes in either byte order.
 * names: a table from ox_mkn_read_name_table, or null: no "name" fields.
 * key: 16 bytes (only read), or null: records scrambled under it get
 *   "values" as well as "stored".
 * flags: 0.
 * write: the sink the document goes through, in pieces.
 * context: passed to write unchanged.
 * The document:
 *
 *     {"mknt_json": 1, "byte_order": "host" or "opposite",
 *      "header": {"magic", "size", "version1", "version2", "flags", "checksum"},
 *      "section1": {"capacity", "records": [...], "free_tail" when the filler
 *                   holds bytes other than 0},
 *      "section2": {"capacity", "records": [...]} when it holds records}
 *
 * indented by two spaces a level, one member or array element a line, ending
 * in a newline.  The sections are the layout ox_mkn_inspect tells.  A record
 * is {"offset", "format" (its name, or its id for one without a name),
 * "name_id", "name" (when names gives one), "key_id" (when scrambled),
 * "values", "stored"}: "values" are its elements (integers, floats and fixed
 * point as numbers, characters as a string) when numbers can carry them
 * exactly, "stored" its stored bytes as hex when it is scrambled or they
 * cannot (not whole elements, a NaN or infinity, text that is not UTF-8, a
 * record scrambled under another key than the one given).  Numbers: integers
 * in full, a real number in the fewest digits that the C runtime reads back
 * as it: without an exponent when its magnitude is at least 1e-4 and below
 * 1e15 ("0.0001", "22.0" for an integral value), with one below 1e-4 and
 * from 1e15 on ("5e-05", "1e+15", "1.5e+300").  A blob in the opposite byte order is
 * described as ox_mkn_change_endianness leaves it in host order (header
 * words, stored bytes), its values as a reader of its own order has them.
 * Memory: what ox_mkn_inspect uses
 * to tell the layout (from the C runtime heap, freed before the call returns)
 * and a 1 KB buffer on the stack, handed to write whenever it fills.
 * Thread-safe.
 * Returns:
 *  ox_mkn_ok           - the whole document written;
 *  ox_mkn_bad_data     - no blob as ox_mkn_inspect judges it (a checksum that
 *                        holds by neither rule is accepted), or no layout
 *                        works (ox_mkn_layout_none); nothing written;
 *  ox_mkn_no_memory    - no memory to tell the layout; nothing written;
 *  ox_mkn_stopped      - write returned nonzero; the document is cut there;
 *  ox_mkn_bad_argument - blob or write null, data null with a nonzero
 *                        length, or flags other than 0; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_write_json(const ox_mkn_buffer *blob,
                                           const ox_mkn_enum_table *names, const uint8_t *key,
                                           uint32_t flags, ox_mkn_write_fn write, void *context);

/* What an entry of ox_mkn_diff reports (ox_mkn_diff_entry.kind). */
enum {
    ox_mkn_diff_header = 1,   /* a header word differs: field, before_value.u, after_value.u */
    ox_mkn_diff_removed = 2,  /* a record of the old blob without a partner: before */
    ox_mkn_diff_added = 3,    /* a record of the new blob without a partner: after */
    ox_mkn_diff_changed = 4,  /* partners that differ: before, after, compared, differences,
                                 more, tail_differs; its element or text entries follow */
    ox_mkn_diff_element = 5,  /* one element that differs: index, value_kind, present,
                                 before_value, after_value */
    ox_mkn_diff_old_text = 6, /* the next piece (text, text_length) of the old text */
    ox_mkn_diff_new_text = 7  /* the next piece of the new text */
};

/* The header words of ox_mkn_diff_header, in the order they are reported
 * (ox_mkn_diff_entry.field). */
enum {
    ox_mkn_diff_size = 0,
    ox_mkn_diff_version1 = 1,
    ox_mkn_diff_version2 = 2,
    ox_mkn_diff_flags = 3,
    ox_mkn_diff_checksum = 4
};

/* How a changed record's contents were compared (ox_mkn_diff_entry.compared). */
enum {
    ox_mkn_compared_values = 0,      /* whole elements of its format, descrambled where needed */
    ox_mkn_compared_text = 1,        /* a character record, descrambled where needed */
    ox_mkn_compared_stored_bytes = 2 /* byte by byte as stored (as u8): a side is scrambled
                                        under a key not given */
};

/* How an element's values read: ox_mkn_value_* and ox_mkn_value (Formats and values). */

/* A record as one side of a difference sees it. */
typedef struct ox_mkn_diff_side {
    uint32_t offset;
    uint32_t size; /* header included */
    uint32_t key_id;
    uint32_t elements; /* whole elements of its format */
} ox_mkn_diff_side;

/* One entry of ox_mkn_diff's report; the fields its kind does not name are 0. */
typedef struct ox_mkn_diff_entry {
    uint32_t kind;       /* ox_mkn_diff_* */
    uint32_t field;      /* header: ox_mkn_diff_size ... _checksum */
    uint32_t format;     /* records: the data format of the pair */
    uint32_t name_id;    /* records: the name id of the pair */
    uint32_t occurrence; /* records: 1 for the pair's first record in chain order, 2 ... */
    ox_mkn_diff_side before;
    ox_mkn_diff_side after;
    uint32_t compared;     /* changed: ox_mkn_compared_* */
    uint32_t differences;  /* changed: the element entries that follow (at most the cap) */
    uint32_t more;         /* changed: elements that differ past the cap */
    uint32_t tail_differs; /* changed: 1 when the bytes after the last whole element differ */
    uint32_t text_differs; /* changed, compared as text: 1 when the texts differ (their
                              pieces follow: the old text's, then the new text's) */
    uint32_t index;        /* element: its index */
    uint32_t value_kind;   /* element and header: ox_mkn_value_* */
    uint32_t present;      /* element: bit 0 before_value, bit 1 after_value (an element
                              past one record's end has none on that side) */
    ox_mkn_value before_value;
    ox_mkn_value after_value;
    const char *text;     /* text pieces: valid only during the call */
    uint32_t text_length; /* text pieces: its bytes */
    uint32_t filler;      /* records: 1 when the record (both, for a changed pair) is its
                             blob's filler, the one ox_mkn_inspect's layout names */
} ox_mkn_diff_entry;

/* A caller's function for ox_mkn_diff's entries (entry valid only during the
 * call).  Returns 0 to go on; any other value stops the comparison. */
typedef int (*ox_mkn_diff_fn)(void *context, const ox_mkn_diff_entry *entry);

/* Compares two blobs record by record, as `mknt diff` does, and reports each
 * difference as an entry.  Untrusted input: reads nothing outside either
 * blob; time linear in the two blobs.
 * before, after: only read; host-order blobs as ox_mkn_inspect judges them
 *   (a checksum that holds by neither rule is accepted).
 * key: 16 bytes (only read) or null.
 * cap: the most element entries that follow a changed pair; the others are
 *   counted in its `more`.
 * report: called with each entry; no entry at all means the blobs are equal.
 * context: passed to report unchanged.
 * Records are paired by data format and name id: a pair's first
 * occurrence in the old blob with its first in the new, the second with the
 * second, and so on in chain order.  The report: the header words that
 * differ (size, version1, version2, flags, checksum); then in the old chain's
 * order every removed record and every changed pair (with its entries); then
 * in the new chain's order every added record.  Partners differ when their
 * sizes, key ids or contents differ.  Contents are compared plain when both
 * are plain or descrambled by key, else as stored bytes: elements bitwise
 * (-0.0 differs from 0.0, a NaN equals the same NaN), a character record as
 * its text, the bytes after the last whole element together.  When both
 * partners are their blobs' filler records (the ones ox_mkn_inspect's layout
 * names: format 0, key id 0, name 0), their differences count only where
 * their bytes are not 0 on both sides: a filler that only grew or shrank is
 * changed with no element entries.
 * Memory: 20 bytes per record of both blobs together, from the C
 * runtime heap and freed before the call returns (the records sorted by
 * pair, which pairs them in linear time whatever pairs a crafted blob
 * holds), and what ox_mkn_inspect uses to tell each blob's layout, which
 * names its filler (freed before each description returns); text pieces and
 * descrambled elements come from the stack.
 * Thread-safe.
 * Returns:
 *  ox_mkn_ok           - every entry reported;
 *  ox_mkn_bad_data     - a blob that is no host-order blob as above; nothing
 *                        reported;
 *  ox_mkn_no_memory    - no memory to pair the records or to tell a layout;
 *                        nothing reported;
 *  ox_mkn_stopped      - report returned nonzero;
 *  ox_mkn_bad_argument - before, after or report null, or data null with a
 *                        nonzero length; nothing reported. */
OX_MKN_API ox_mkn_result ox_mkn_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                                     const uint8_t *key, uint32_t cap, ox_mkn_diff_fn report,
                                     void *context);

/* ------------------------------------------------------------------------ */
/* The diff's text                                                          */
/* ------------------------------------------------------------------------ */

/* Writes the comparison of two blobs as text, the text `mknt diff` prints.
 * Untrusted input: reads what ox_mkn_diff reads; time linear in the two
 * blobs.
 * before, after, key, cap: as ox_mkn_diff takes them (`mknt diff` gives a
 *   cap of 8).
 * names: a table from ox_mkn_read_name_table, or null: records are labelled
 *   by format and name id only.
 * flags: 0.
 * write: the sink the text goes through, a line at a time.
 * context: passed to write unchanged.
 * The text follows the order of ox_mkn_diff's report and is empty exactly
 * when the report is; its lines, one of each kind:
 *
 *     header size: 168 -> 170                    (the size in decimal)
 *     header flags: 0x00000000 -> 0x00000001     (the other words in hex)
 *     removed: char name 3 (12 elements, 20 bytes)
 *     added: u32 name 7 "SERIAL" #2 (1 element, 12 bytes, key id 37)
 *     changed: u8 name 4 (1 element -> 3, 9 -> 11 bytes, key id 0 -> 37,
 *       stored bytes compared)                   (each note only if it holds)
 *       "left channel" -> "right channel"        (texts that differ)
 *       [1] -2 -> -3                             (an element; - past an end)
 *       and 3 more                               (elements past the cap)
 *       the bytes after the last whole element differ
 *
 * (the changed line is one line; the lines under it are indented by two
 * spaces).  A record is labelled "filler" when it is its blob's filler, else
 * by its format's name (its id for one without a name) and name id, its name
 * from names in double quotes when names gives one, and "#2", "#3" ... for a
 * pair's later occurrences.  Texts and names are quoted: '"' and '\' after
 * a backslash, each byte outside printable ASCII (0x20 to 0x7E) as \xNN,
 * the first 64 bytes shown and a longer one ended by `... (N bytes)`; so
 * the whole text is ASCII.  Values: integers in decimal, stored bytes as
 * 0x and two hex digits, floats and fixed point in the fewest digits that
 * read back as the value, in fixed notation or, where that is shorter, with
 * an exponent of two digits or more ("0.1", "22", "1e+05", "1.5e-07"; "-0",
 * "nan", "inf", "-inf").
 * Memory: what ox_mkn_diff uses, and a 1 KB buffer on the stack.
 * Thread-safe.
 * Returns:
 *  ox_mkn_ok           - the whole text written;
 *  ox_mkn_bad_data     - a blob that ox_mkn_diff refuses; nothing written;
 *  ox_mkn_no_memory    - no memory for ox_mkn_diff; nothing written;
 *  ox_mkn_stopped      - write returned nonzero; the text is cut after the
 *                        line it was given;
 *  ox_mkn_bad_argument - before, after or write null, data null with a
 *                        nonzero length, or flags other than 0; nothing
 *                        written. */
OX_MKN_API ox_mkn_result ox_mkn_write_diff(const ox_mkn_buffer *before, const ox_mkn_buffer *after,
                                           const ox_mkn_enum_table *names, const uint8_t *key,
                                           uint32_t cap, uint32_t flags, ox_mkn_write_fn write,
                                           void *context);

/* ------------------------------------------------------------------------ */
/* Record scrambling                                                        */
/* ------------------------------------------------------------------------ */

/* Tells whether the first entries of a byte table are all different.
 * count: the entries to look at; 0 reads nothing, and any count above 256
 *   gives 0.
 * table: count readable bytes; may be null when count is 0.
 * Returns: 1 when no byte value occurs twice among the first count entries
 *   (also for count 0), else 0. */
OX_MKN_API int ox_mkn_is_table_unique(uint32_t count, const uint8_t *table);

/* Gives the key id that records scrambled under a key carry.
 * key: 16 bytes, only read, or null.
 * Returns: 0 for a null key, else 1..255, an 8-bit digest, so different keys
 *   can share an id. */
OX_MKN_API uint8_t ox_mkn_calculate_key_id(const uint8_t *key);

/* Gives the 32-bit transform word of a key, for ox_mkn_transform_data.
 * key: 16 bytes, only read, or null.
 * Returns: 0 for a null key; for any other key a word none of whose four
 *   bytes is 0. */
OX_MKN_API uint32_t ox_mkn_transform_key(const uint8_t *key);

/* Scrambles or descrambles bytes in place with a key's keystream.
 * word: the transform word (ox_mkn_transform_key).
 * buffer: length bytes, read and rewritten.
 * length: the bytes to transform.
 * Byte k is XORed with ox_mkn_form_table_v01[low 8 bits of word rotated right
 * by 3k bits].  The transform is its own inverse; byte k depends only on word
 * and k, so transforming a prefix of a scrambled buffer gives the plain
 * prefix.
 * Returns:
 *  ox_mkn_ok           - transformed;
 *  ox_mkn_bad_argument - buffer null or length 0; nothing written. */
OX_MKN_API ox_mkn_result ox_mkn_transform_data(uint32_t word, void *buffer, uint32_t length);

/* The two permutations of 0..255 behind the key hash and the keystream.
 * Every component that writes or reads scrambled payloads uses these. */
OX_MKN_API extern const uint8_t ox_mkn_id_table_v01[256];
OX_MKN_API extern const uint8_t ox_mkn_form_table_v01[256];

/* ------------------------------------------------------------------------ */
/* Diagnostics                                                              */
/* ------------------------------------------------------------------------ */

/* Names a result code.
 * code: a result code, or any other value.
 * Returns: its name ("ox_mkn_ok", "ox_mkn_end", "ox_mkn_no_room", ...), or
 *   "unknown" for any other value; static, never null. */
OX_MKN_API const char *ox_mkn_result_name(ox_mkn_result code);

/* Gives the version of the library that is running (not the one compiled
 * against).  Compare it with the minimum a program needs; the header's macros
 * give the version it was compiled against.
 * Returns: OX_MKN_VERSION_NUMBER as the shared library was built, e.g. 10100
 *   for 1.1.0. */
OX_MKN_API uint32_t ox_mkn_version(void);

/* Gives the version of the library that is running as text.
 * Returns: "MAJOR.MINOR.PATCH"; static, never null. */
OX_MKN_API const char *ox_mkn_version_string(void);

/* ------------------------------------------------------------------------ */
/* Unprefixed names                                                         */
/* ------------------------------------------------------------------------ */

/* The format, checksum and scrambling functions and the two tables under the
 * names they first had.  Each behaves exactly as its ox_mkn_ counterpart
 * above (the parameters and returns are that entry's); new code should use
 * the prefixed names.  The library itself never
 * calls or reads these symbols, so a program that defines a function or
 * table of one of these names for its own purposes does not change the
 * library's behaviour (with the shared library, and with the static one,
 * where each lives in an object file of its own). */
OX_MKN_API uint32_t get_data_size(uint32_t format); /* ox_mkn_get_data_size */
OX_MKN_API int is_data_signed(uint32_t format);     /* ox_mkn_is_data_signed */
OX_MKN_API uint32_t get_8bit_checksum(const void *data,
                                      uint32_t length); /* ox_mkn_get_8bit_checksum */
OX_MKN_API uint32_t get_32bit_checksum(const void *data,
                                       uint32_t length); /* ox_mkn_get_32bit_checksum */
OX_MKN_API int is_table_unique(uint32_t count, const uint8_t *table); /* ox_mkn_is_table_unique */
OX_MKN_API uint8_t calculate_key_id(const uint8_t *key);              /* ox_mkn_calculate_key_id */
OX_MKN_API uint32_t transform_key(const uint8_t *key);                /* ox_mkn_transform_key */
OX_MKN_API ox_mkn_result transform_data(uint32_t word, void *buffer,
                                        uint32_t length); /* ox_mkn_transform_data */
OX_MKN_API extern const uint8_t id_table_v01[256];        /* ox_mkn_id_table_v01 */
OX_MKN_API extern const uint8_t form_table_v01[256];      /* ox_mkn_form_table_v01 */

#ifdef __cplusplus
}
#endif

#endif /* OX_MKN_H */

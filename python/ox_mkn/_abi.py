"""The C ABI of include/ox_mkn.h as this package declares it: result codes and
other constants, structures, and the prototype of every function it binds.

Nothing else in the package declares a C type.  tests/test_abi.py reads the
header and fails when a constant, a structure's fields, types, offsets or
size, or a prototype here differs from it; ``C_NAMES`` ties each structure
and constant to its name in the header.
"""

import ctypes
from typing import Dict, List, Optional, Tuple, Type, Union

c_u8, c_u16, c_u32, c_i32, c_u64 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint64
c_i64, c_double = ctypes.c_int64, ctypes.c_double
c_size = ctypes.c_size_t
c_void_p, c_char_p, c_int = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int

# Result codes (ox_mkn_ok ...).
OK, END, NO_ROOM, BAD_DATA, NO_MEMORY, BAD_ARGUMENT, STOPPED = 0, 1, 4, 8, 16, 32, 64
NEEDS_KEY, WRONG_KEY = 128, 256
SECTION_1, SECTION_2 = 0, 0x10000
MAGIC = 0x544E4B4D
BLOB_HEADER_SIZE = 24
RECORD_HEADER_SIZE = 8
BLOB_VERSION1, BLOB_VERSION2 = 0x13091302, 0x14012702
INSPECTION_SIZE_V1 = 88
FORMAT_INFO_SIZE_V1 = 40
VALUE_REPORT_SIZE_V1 = 32

# ox_mkn_kind_* (ox_mkn_format_info.kind), ox_mkn_value_* and ox_mkn_values_*
KIND_NONE, KIND_SIGNED, KIND_UNSIGNED, KIND_FLOAT, KIND_FIXED, KIND_CHARS = range(6)
VALUE_SIGNED, VALUE_UNSIGNED, VALUE_REAL = 1, 2, 3
VALUES_EXACT, VALUES_ROUNDED, VALUES_OUT_OF_RANGE, VALUES_NOT_A_NUMBER, VALUES_NOT_WHOLE, VALUES_WRONG_KIND = range(6)

# ox_mkn_walk_stop
WALK_MORE, WALK_END, WALK_SHORT_TAIL, WALK_ZERO_SIZE, WALK_UNDERSIZED, WALK_OVERRUN, WALK_REJECTED = range(7)
# ox_mkn_order_* (the checksum rules, layouts and problems are named in _describe)
ORDER_NONE, ORDER_HOST, ORDER_OPPOSITE = range(3)
# ox_mkn_place_* (ox_mkn_record_place)
PLACE_UNKNOWN, PLACE_SECTION_1, PLACE_SECTION_2, PLACE_FILLER = range(4)
# ox_mkn_find_status.state; the flag of ox_mkn_find_blob
FIND_MORE, FIND_WINDOW, FIND_DONE = range(3)
FIND_LAST = 1
#: ox_mkn_finder_set_stream_end's "not known".
MAX_U64 = 0xFFFFFFFFFFFFFFFF

#: The largest value of the C types the package passes as lengths, counts,
#: offsets and capacities (uint32_t), and of a name id (uint16_t).
MAX_U32 = 0xFFFFFFFF
MAX_U16 = 0xFFFF


class Buffer(ctypes.Structure):
    _fields_ = [("data", c_void_p), ("length", c_u32)]


class BlobHeader(ctypes.Structure):
    _fields_ = [(n, c_u32) for n in ("magic", "size", "version1", "version2", "flags", "checksum")]


class RecordHeader(ctypes.Structure):
    _fields_ = [("size", c_u32), ("data_format", c_u8), ("key_id", c_u8), ("name_id", c_u16)]


class Context(ctypes.Structure):
    _fields_ = [
        ("section1_used", c_u32),
        ("section2_end", c_u32),
        ("section1_count", c_u32),
        ("section2_count", c_u32),
        ("section1_capacity", c_u32),
        ("section2_capacity", c_u32),
        ("enabled", c_u8),
        ("header", BlobHeader),
    ]


class Walk(ctypes.Structure):
    _fields_ = [("data", c_void_p), ("offset", c_u32), ("end", c_u32), ("stop", c_u32)]


class RecordRef(ctypes.Structure):
    _fields_ = [("header", RecordHeader), ("payload_offset", c_u32), ("payload_length", c_u32)]


INSPECTION_FIELDS = (
    "struct_size", "byte_order", "problem", "problem_offset", "length",
    "magic", "size", "version1", "version2", "flags", "checksum",
    "byte_sum", "word_sum", "checksum_rule", "record_count", "layout",
    "section1_records", "section1_end", "filler_offset", "filler_size", "section2_offset", "section2_records",
)


class Inspection(ctypes.Structure):
    """ox_mkn_inspection as this package knows it (the library's first
    version: OX_MKN_INSPECTION_SIZE_V1 bytes)."""

    _fields_ = [(n, c_u32) for n in INSPECTION_FIELDS]


class FormatInfo(ctypes.Structure):
    _fields_ = [(n, c_u32) for n in ("struct_size", "format", "element_size", "kind", "is_signed",
                                     "fraction_bits", "value_kind")] + [("name", ctypes.c_char * 12)]


class Value(ctypes.Union):
    _fields_ = [("s", c_i64), ("u", c_u64), ("f", c_double)]


class ValueReport(ctypes.Structure):
    _fields_ = [(n, c_u32) for n in ("struct_size", "status", "index", "count", "value_kind", "reserved")] + [
        ("stored", Value)
    ]


class FoundBlob(ctypes.Structure):
    _fields_ = [("offset", c_u64), ("size", c_u32), ("record_count", c_u32), ("byte_order", c_u32),
                ("checksum_rule", c_u32)]


class FindStatus(ctypes.Structure):
    _fields_ = [("resume", c_u64), ("need_end", c_u64), ("count", c_u32), ("state", c_u32)]


class EnumEntry(ctypes.Structure):
    _fields_ = [
        ("name", c_char_p),
        ("value", c_i32),
        ("value_in_text", c_int),
        ("name_begin", c_size),
        ("name_end", c_size),
        ("value_begin", c_size),
        ("value_end", c_size),
    ]


class EnumDeclaration(ctypes.Structure):
    _fields_ = [
        ("type_name", c_size),
        ("type_name_length", c_size),
        ("type_name_kind", c_int),
        ("open_brace", c_size),
        ("body_begin", c_size),
        ("close_brace", c_size),
        ("comma_count", c_size),
        ("replaces_earlier", c_int),
        ("earlier_type_name", c_size),
        ("earlier_close_brace", c_size),
    ]


class NameWarningStruct(ctypes.Structure):
    _fields_ = [
        ("kind", c_int),
        ("line", c_size),
        ("message", ctypes.c_char_p),
        ("message_length", c_size),
        ("related_line", c_size),
    ]


#: The kinds of name warnings (ox_mkn_name_warning_*), by their names there.
NAME_WARNING_KINDS: Dict[int, str] = {
    1: "no_declaration",
    2: "type_name_unused",
    3: "replaced",
    4: "hidden",
    5: "branch",
    6: "directive",
    7: "read_otherwise",
    8: "not_evaluated",
    9: "dropped",
    10: "wrapped",
    11: "run_out",
    12: "no_entry",
    13: "renamed",
    14: "extra_entry",
    15: "no_name_id",
    16: "declared_twice",
}

#: Each structure's typedef name in the header.
STRUCTS: Dict[str, Type[Union[ctypes.Structure, ctypes.Union]]] = {
    "ox_mkn_buffer": Buffer,
    "ox_mknt_header": BlobHeader,
    "ox_mkn_record_header": RecordHeader,
    "ox_mkn_context": Context,
    "ox_mkn_walk": Walk,
    "ox_mkn_record_ref": RecordRef,
    "ox_mkn_inspection": Inspection,
    "ox_mkn_format_info": FormatInfo,
    "ox_mkn_value": Value,
    "ox_mkn_value_report": ValueReport,
    "ox_mkn_found_blob": FoundBlob,
    "ox_mkn_find_status": FindStatus,
    "ox_mkn_enum_entry": EnumEntry,
    "ox_mkn_enum_declaration": EnumDeclaration,
    "ox_mkn_name_warning": NameWarningStruct,
}

#: Each constant's name in the header.
CONSTANTS: Dict[str, int] = {
    "ox_mkn_ok": OK,
    "ox_mkn_end": END,
    "ox_mkn_no_room": NO_ROOM,
    "ox_mkn_bad_data": BAD_DATA,
    "ox_mkn_no_memory": NO_MEMORY,
    "ox_mkn_bad_argument": BAD_ARGUMENT,
    "ox_mkn_stopped": STOPPED,
    "ox_mkn_needs_key": NEEDS_KEY,
    "ox_mkn_wrong_key": WRONG_KEY,
    "OX_MKN_FORMAT_INFO_SIZE_V1": FORMAT_INFO_SIZE_V1,
    "OX_MKN_VALUE_REPORT_SIZE_V1": VALUE_REPORT_SIZE_V1,
    "ox_mkn_kind_none": KIND_NONE,
    "ox_mkn_kind_signed": KIND_SIGNED,
    "ox_mkn_kind_unsigned": KIND_UNSIGNED,
    "ox_mkn_kind_float": KIND_FLOAT,
    "ox_mkn_kind_fixed": KIND_FIXED,
    "ox_mkn_kind_chars": KIND_CHARS,
    "ox_mkn_value_signed": VALUE_SIGNED,
    "ox_mkn_value_unsigned": VALUE_UNSIGNED,
    "ox_mkn_value_real": VALUE_REAL,
    "ox_mkn_values_exact": VALUES_EXACT,
    "ox_mkn_values_rounded": VALUES_ROUNDED,
    "ox_mkn_values_out_of_range": VALUES_OUT_OF_RANGE,
    "ox_mkn_values_not_a_number": VALUES_NOT_A_NUMBER,
    "ox_mkn_values_not_whole": VALUES_NOT_WHOLE,
    "ox_mkn_values_wrong_kind": VALUES_WRONG_KIND,
    "ox_mkn_section_1": SECTION_1,
    "ox_mkn_section_2": SECTION_2,
    "OX_MKN_MAGIC": MAGIC,
    "OX_MKN_BLOB_HEADER_SIZE": BLOB_HEADER_SIZE,
    "OX_MKN_RECORD_HEADER_SIZE": RECORD_HEADER_SIZE,
    "OX_MKN_BLOB_VERSION1": BLOB_VERSION1,
    "OX_MKN_BLOB_VERSION2": BLOB_VERSION2,
    "OX_MKN_INSPECTION_SIZE_V1": INSPECTION_SIZE_V1,
    "ox_mkn_walk_more": WALK_MORE,
    "ox_mkn_walk_end": WALK_END,
    "ox_mkn_walk_short_tail": WALK_SHORT_TAIL,
    "ox_mkn_walk_zero_size": WALK_ZERO_SIZE,
    "ox_mkn_walk_undersized": WALK_UNDERSIZED,
    "ox_mkn_walk_overrun": WALK_OVERRUN,
    "ox_mkn_walk_rejected": WALK_REJECTED,
    "ox_mkn_order_none": ORDER_NONE,
    "ox_mkn_order_host": ORDER_HOST,
    "ox_mkn_order_opposite": ORDER_OPPOSITE,
    "ox_mkn_find_more": FIND_MORE,
    "ox_mkn_find_window": FIND_WINDOW,
    "ox_mkn_find_done": FIND_DONE,
    "ox_mkn_find_last": FIND_LAST,
    "ox_mkn_place_unknown": PLACE_UNKNOWN,
    "ox_mkn_place_section_1": PLACE_SECTION_1,
    "ox_mkn_place_section_2": PLACE_SECTION_2,
    "ox_mkn_place_filler": PLACE_FILLER,
    **{f"ox_mkn_name_warning_{name}": kind for kind, name in NAME_WARNING_KINDS.items()},
}

_P = ctypes.POINTER

#: ox_mkn_write_fn: (context, text, length) -> 0 to go on.
WriteFn = ctypes.CFUNCTYPE(c_int, c_void_p, ctypes.c_void_p, c_size)
#: Each function pointer type's typedef name in the header.
#: ox_mkn_name_warning_fn: (context, warning) -> 0 to go on.
NameWarningFn = ctypes.CFUNCTYPE(c_int, c_void_p, ctypes.POINTER(NameWarningStruct))
CALLBACKS: Dict[str, type] = {"ox_mkn_write_fn": WriteFn, "ox_mkn_name_warning_fn": NameWarningFn}
# Opaque handles (ox_mkn_finder *, ox_mkn_enum_table *) are passed as c_void_p.
Prototype = Tuple[Optional[type], List[type]]
#: name: (result type, argument types)
PROTOTYPES: Dict[str, Prototype] = {
    "ox_mkn_version": (c_u32, []),
    "ox_mkn_version_string": (c_char_p, []),
    "ox_mkn_result_name": (c_char_p, [c_i32]),
    "ox_mkn_get_data_size": (c_u32, [c_u32]),
    "ox_mkn_is_data_signed": (c_int, [c_u32]),
    "ox_mkn_is_valid": (c_int, [_P(Buffer), c_u32]),
    "ox_mkn_calculate_key_id": (c_u8, [c_char_p]),
    "ox_mkn_init": (_P(Context), [c_u32, c_u32, c_u32]),
    "ox_mkn_uninit": (None, [_P(Context)]),
    "ox_mkn_reset": (c_i32, [_P(Context)]),
    "ox_mkn_enable": (c_i32, [_P(Context), c_u8]),
    "ox_mkn_add_record": (c_i32, [_P(Context), c_u32, c_u32, c_void_p, c_u32, c_char_p]),
    "ox_mkn_delete_record": (c_i32, [_P(Context), c_u32, c_u32]),
    "ox_mkn_prepare": (Buffer, [_P(Context), c_u32]),
    "ox_mkn_get_record": (c_i32, [_P(Buffer), c_char_p, _P(RecordHeader), c_void_p]),
    "ox_mkn_get_record_headers": (c_i32, [_P(Buffer), _P(c_i32), _P(RecordHeader)]),
    "ox_mkn_walk_begin": (c_i32, [_P(Walk), _P(Buffer)]),
    "ox_mkn_walk_next": (c_i32, [_P(Walk), _P(RecordHeader), _P(c_void_p)]),
    "ox_mkn_walk_many": (c_i32, [_P(Walk), _P(RecordRef), c_u32, _P(c_u32)]),
    "ox_mkn_read_payload": (c_i32, [_P(RecordHeader), c_void_p, c_char_p, c_void_p, c_u32]),
    "ox_mkn_read_record": (c_i32, [_P(RecordHeader), c_void_p, c_char_p, c_void_p, c_u32]),
    "ox_mkn_get_record_keyed": (c_i32, [_P(Buffer), c_char_p, _P(RecordHeader), c_void_p]),
    "ox_mkn_format_info_of": (c_i32, [c_u32, _P(FormatInfo)]),
    "ox_mkn_format_name": (c_char_p, [c_u32]),
    "ox_mkn_format_by_name": (c_i32, [c_char_p, c_size, _P(c_u32)]),
    "ox_mkn_encode_doubles": (c_i32, [c_u32, _P(c_double), c_u32, c_void_p, c_u32, _P(ValueReport)]),
    "ox_mkn_encode_int64s": (c_i32, [c_u32, _P(c_i64), c_u32, c_void_p, c_u32, _P(ValueReport)]),
    "ox_mkn_encode_uint64s": (c_i32, [c_u32, _P(c_u64), c_u32, c_void_p, c_u32, _P(ValueReport)]),
    "ox_mkn_encode_chars": (c_i32, [c_u32, c_char_p, c_u32, c_void_p, c_u32, _P(ValueReport)]),
    "ox_mkn_decode_values": (c_i32, [c_u32, c_void_p, c_u32, _P(Value), c_u32, _P(ValueReport)]),
    "ox_mkn_inspect": (c_i32, [_P(Buffer), _P(Inspection)]),
    "ox_mkn_problem_text": (c_char_p, [c_u32]),
    "ox_mkn_open_blob": (c_i32, [_P(Buffer), c_char_p, c_void_p, c_u32, _P(Inspection), _P(c_u32)]),
    "ox_mkn_record_place": (c_u32, [_P(Inspection), c_u32]),
    "ox_mkn_prepare_described": (c_i32, [_P(Context), c_u32, _P(Buffer), _P(Inspection)]),
    "ox_mkn_problem_message": (c_size, [_P(Buffer), c_u64, c_char_p, c_size]),
    "ox_mkn_finder_create": (c_void_p, []),
    "ox_mkn_finder_free": (None, [c_void_p]),
    "ox_mkn_finder_set_stream_end": (c_i32, [c_void_p, c_u64]),
    "ox_mkn_find_blob": (
        c_i32,
        [c_void_p, _P(Buffer), c_u64, c_u64, c_u32, _P(FoundBlob), c_u32, _P(FindStatus)],
    ),
    "ox_mknt_to_mkn": (_P(Context), [_P(Buffer)]),
    "ox_mkn_merge": (c_i32, [_P(Context), _P(Context)]),
    "ox_mkn_change_endianness": (c_i32, [_P(Buffer)]),
    "ox_mkn_change_endianness_with_key": (c_i32, [_P(Buffer), c_char_p, _P(c_u32)]),
    "ox_mkn_read_name_table": (c_void_p, [c_char_p, c_char_p]),
    "ox_mkn_find_record_name": (c_char_p, [c_void_p, c_u16]),
    "ox_mkn_free_name_table": (None, [c_void_p]),
    "ox_mkn_name_table_count": (c_size, [c_void_p]),
    "ox_mkn_name_table_entry": (c_i32, [c_void_p, c_size, _P(EnumEntry)]),
    "ox_mkn_name_table_declaration": (c_i32, [c_void_p, _P(EnumDeclaration)]),
    "ox_mkn_read_names": (
        c_i32,
        [c_char_p, c_size, c_char_p, _P(c_void_p), _P(c_size), NameWarningFn, c_void_p],
    ),
    "ox_mkn_write_json": (c_i32, [_P(Buffer), c_void_p, c_char_p, c_u32, WriteFn, c_void_p]),
    "ox_mkn_write_diff": (c_i32, [_P(Buffer), _P(Buffer), c_void_p, c_char_p, c_u32, c_u32, WriteFn, c_void_p]),
}

"""The package's C declarations (ox_mkn._abi) against include/ox_mkn.h: every
prototype, structure field and constant the package declares, read from the
header's text, and every structure's size and field offsets and every
constant's value as a C compiler for the interpreter's machine gives them
($CC when set, as for the fake libraries of test_errors)."""

import ctypes
import os
import pathlib
import re
import shlex
import subprocess

import pytest

from ox_mkn import _abi


def header_path():
    explicit = os.environ.get("OX_MKN_HEADER")
    if explicit:
        return pathlib.Path(explicit)
    return pathlib.Path(__file__).resolve().parent.parent.parent / "include" / "ox_mkn.h"


@pytest.fixture(scope="module")
def header():
    path = header_path()
    if not path.is_file():
        if os.environ.get("OX_MKN_HEADER"):
            pytest.fail(f"OX_MKN_HEADER names {path}, which is no file")
        pytest.skip(f"no {path}: set OX_MKN_HEADER to the header of the library under test")
    return Header(path.read_text())


class Header:
    """The declarations of a C header, read as the header's own shape has
    them: no nested structure bodies, one declaration per ';'."""

    def __init__(self, text):
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        self.defines = {}
        lines = []
        for line in text.splitlines():
            m = re.match(r"\s*#\s*define\s+(\w+)\s+(0[xX][0-9a-fA-F]+|\d+)[uU]?\s*$", line)
            if m:
                self.defines[m.group(1)] = int(m.group(2), 0)
            if not line.lstrip().startswith("#"):
                lines.append(line)
        code = " ".join(lines)
        self.enums = {}
        for body in re.findall(r"\benum\b[^{;]*\{([^}]*)\}", code):
            for name, value in re.findall(r"(\w+)\s*=\s*(0[xX][0-9a-fA-F]+|\d+)[uU]?", body):
                self.enums[name] = int(value, 0)
        self.structs = {}
        for tag, body, name in re.findall(r"typedef\s+(?:struct|union)\s+(\w+)\s*\{([^}]*)\}\s*(\w+)\s*;", code):
            fields = []
            for decl in body.split(";"):
                words = decl.replace("*", " * ").split()
                if not words:
                    continue
                # "uint32_t magic, size" or "const char *name"
                names = " ".join(words).split(",")
                base = names[0].split()[:-1]
                first = names[0].split()[-1]
                array = re.fullmatch(r"(\w+)(\[\d+\])", first)  # "char name[12]": type "char[12]"
                if array:
                    fields.append((array.group(1), " ".join(base) + array.group(2)))
                else:
                    fields.append((first, " ".join(base)))
                base_type = " ".join(w for w in base if w != "*")
                for other in names[1:]:
                    parts = other.split()
                    fields.append((parts[-1], " ".join([base_type, *parts[:-1]]).strip()))
            self.structs[name] = fields
        self.opaque = set(re.findall(r"typedef\s+struct\s+(\w+)\s+\1\s*;", code))
        self.functions = {}
        for decl in code.split(";"):
            if not re.search(r"\bOX_MKN_API\b", decl) or "(" not in decl:
                continue
            head, args = decl.split("(", 1)
            head = head.replace("OX_MKN_API", " ").replace("*", " * ").split()
            name, result = head[-1], " ".join(head[:-1])
            params = []
            for arg in args.rsplit(")", 1)[0].split(","):
                words = arg.replace("*", " * ").split()
                if words == ["void"] or not words:
                    continue
                if len(words) > 1 and words[-1] != "*":
                    words = words[:-1]  # the parameter's name
                params.append(" ".join(words))
            self.functions[name] = (result, params)

    def ctypes_of(self, ctype):
        """The ctypes types that pass a C type as C passes it."""
        words = [w for w in ctype.split() if w != "const"]
        depth = words.count("*")
        base = " ".join(w for w in words if w != "*")
        scalars = {
            "uint8_t": ctypes.c_uint8, "uint16_t": ctypes.c_uint16, "uint32_t": ctypes.c_uint32,
            "int32_t": ctypes.c_int32, "ox_mkn_result": ctypes.c_int32, "uint64_t": ctypes.c_uint64,
            "int64_t": ctypes.c_int64, "double": ctypes.c_double, "int": ctypes.c_int,
            "size_t": ctypes.c_size_t,
        }
        array = re.fullmatch(r"(\w+)\[(\d+)\]", base)
        if depth == 0 and array and array.group(1) == "char":
            return {ctypes.c_char * int(array.group(2))}
        if depth == 0:
            if base == "void":
                return {None}
            if base in scalars:
                return {scalars[base]}
            if base in _abi.STRUCTS:
                return {_abi.STRUCTS[base]}
            if base in _abi.CALLBACKS:
                return {_abi.CALLBACKS[base]}
        elif depth == 1:
            if base == "char":
                return {ctypes.c_char_p}
            if base == "void" or base in self.opaque:
                return {ctypes.c_void_p}
            if base == "uint8_t":  # bytes: a key, a table
                return {ctypes.c_char_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8)}
            if base in _abi.STRUCTS:
                return {ctypes.POINTER(_abi.STRUCTS[base])}
            if base in scalars:
                return {ctypes.POINTER(scalars[base])}
        elif depth == 2 and (base == "void" or base in self.opaque):
            return {ctypes.POINTER(ctypes.c_void_p)}
        raise AssertionError(f"no ctypes type known for the C type {ctype!r}: teach test_abi.py")


def type_name(t):
    return "void" if t is None else t.__name__


def test_every_prototype_is_the_headers(header):
    wrong = []
    for name, (result, args) in _abi.PROTOTYPES.items():
        if name not in header.functions:
            wrong.append(f"{name}: not declared in the header")
            continue
        c_result, c_params = header.functions[name]
        if result not in header.ctypes_of(c_result):
            wrong.append(f"{name}: returns {c_result}, declared as {type_name(result)}")
        if len(args) != len(c_params):
            wrong.append(f"{name}: takes {len(c_params)} arguments ({', '.join(c_params)}), declared with {len(args)}")
            continue
        for i, (arg, c_param) in enumerate(zip(args, c_params)):
            if arg not in header.ctypes_of(c_param):
                wrong.append(f"{name}: argument {i + 1} is {c_param}, declared as {type_name(arg)}")
    assert not wrong, "\n".join(wrong)


def test_every_structure_has_the_headers_fields(header):
    wrong = []
    for c_name, mirror in _abi.STRUCTS.items():
        if c_name not in header.structs:
            wrong.append(f"{c_name}: not in the header")
            continue
        c_fields = header.structs[c_name]
        ours = [name for name, _ in mirror._fields_]
        if ours != [name for name, _ in c_fields]:
            wrong.append(f"{c_name}: fields {[n for n, _ in c_fields]}, declared {ours}")
            continue
        for (name, c_type), (_, ours_type) in zip(c_fields, mirror._fields_):
            if ours_type not in header.ctypes_of(c_type):
                wrong.append(f"{c_name}.{name}: {c_type}, declared as {type_name(ours_type)}")
    assert not wrong, "\n".join(wrong)


def test_every_constant_is_the_headers(header):
    known = {**header.enums, **header.defines}
    wrong = [
        f"{name}: {known.get(name, 'not in the header')}, declared {value}"
        for name, value in _abi.CONSTANTS.items()
        if known.get(name) != value
    ]
    assert not wrong, "\n".join(wrong)


def test_sizes_offsets_and_values_as_the_compiler_has_them(header, tmp_path):
    """What the header's text cannot show: padding, sizes and values as C
    computes them, from a library built against the header and loaded into
    this interpreter (so on an emulated machine, that machine's)."""
    items = []
    for c_name, mirror in _abi.STRUCTS.items():
        items.append((f"sizeof({c_name})", ctypes.sizeof(mirror)))
        for name, _ in mirror._fields_:
            items.append((f"offsetof({c_name}, {name})", getattr(mirror, name).offset))
    for name, value in _abi.CONSTANTS.items():
        items.append((f"(unsigned long long)({name})", value))
    source = "#include <stddef.h>\n#include \"ox_mkn.h\"\nconst unsigned long long abi_values[] = {\n"
    source += "".join(f"  {expr},\n" for expr, _ in items) + "};\n"
    (tmp_path / "abi.c").write_text(source)
    library = tmp_path / "libabi.so"
    compiler = shlex.split(os.environ.get("CC") or "cc")
    try:
        cc = subprocess.run(
            [*compiler, "-shared", "-fPIC", "-I", str(header_path().parent), "-o", str(library), str(tmp_path / "abi.c")],
            capture_output=True, text=True,
        )
    except FileNotFoundError:
        pytest.skip("no C compiler")
    assert cc.returncode == 0, cc.stderr
    values = (ctypes.c_ulonglong * len(items)).in_dll(ctypes.CDLL(str(library)), "abi_values")
    wrong = [f"{expr}: C has {c}, the package {ours}" for (expr, ours), c in zip(items, values) if c != ours]
    assert not wrong, "\n".join(wrong)


def test_the_header_is_read_whole(header):
    """The reader above sees what the header declares (a reader that found
    nothing would let every check pass)."""
    assert len(header.functions) >= len(_abi.PROTOTYPES)
    assert header.functions["ox_mkn_walk_next"] == (
        "ox_mkn_result", ["ox_mkn_walk *", "ox_mkn_record_header *", "const void * *"]
    )
    assert header.structs["ox_mknt_header"][1] == ("size", "uint32_t")
    assert header.structs["ox_mkn_enum_entry"][5] == ("value_begin", "size_t")
    assert {"ox_mkn_finder", "ox_mkn_enum_table"} <= header.opaque

"""A blob's byte order changed by the library: in place, or into a copy."""

import ctypes
from typing import Any, Optional

from . import _abi, _lib
from ._keys import KeyLike, key_bytes


def change_byte_order(buffer: Any, key: Optional[KeyLike] = None) -> int:
    """Converts a blob in place between host and opposite byte order.
    buffer must be writable (bytearray, writable mmap, numpy array, ...); a
    bytes object is refused, never written.

    Without a key the conversion is ox_mkn_change_endianness's: a scrambled
    record of 2-, 4- or 8-byte elements then does not give a peer of the other
    byte order its values when descrambled.  With key (16 bytes or 32 hex
    digits) the records scrambled under it are converted so that it does
    (ox_mkn_change_endianness_with_key); converting back with the same key
    restores them.  Returns the number of scrambled records converted without
    their key: those under other key ids, or every scrambled one when key is
    None."""
    k = key_bytes(key)
    pin = _lib.Pinned(buffer, writable=True)
    try:
        desc = pin.descriptor()
        others = ctypes.c_uint32(0)
        code = _lib.lib().ox_mkn_change_endianness_with_key(ctypes.byref(desc), k, ctypes.byref(others))
        _lib.check_code(code, "cannot change the byte order")
        return others.value
    finally:
        pin.release()


def _opened_copy(view: memoryview, key: Optional[bytes]) -> bytearray:
    """The host-order copy ox_mkn_open_blob makes of a readable blob (with
    key, by the keyed conversion): view holds the blob's size bytes and is
    not changed."""
    copy = bytearray(len(view))
    pin, target = _lib.Pinned(view), _lib.Pinned(copy, writable=True)
    try:
        raw = _abi.Inspection(struct_size=ctypes.sizeof(_abi.Inspection))
        code = _lib.lib().ox_mkn_open_blob(
            ctypes.byref(pin.descriptor()), key, target.address, target.length, ctypes.byref(raw), None
        )
    finally:
        target.release()
        pin.release()
    _lib.check_code(code, "cannot open the blob")
    return copy


def swap_byte_order(data: Any, key: Optional[KeyLike] = None) -> bytearray:
    """A converted private copy (bytearray) of a blob, as change_byte_order
    converts it (with key, records scrambled under it keep their values for
    the other byte order); data is only read."""
    copy = bytearray(memoryview(data).cast("B"))
    change_byte_order(copy, key=key)
    return copy

"""Keys: 16 bytes, given as bytes-like or 32 hex digits, and the key id the
library gives them."""

import os
from typing import Optional, Union

from . import _lib
from ._errors import BadValueError

KeyLike = Union[bytes, bytearray, memoryview, str]


def key_bytes(key: Optional[KeyLike]) -> Optional[bytes]:
    """A key as the 16 bytes the library reads: bytes-like of 16 bytes or a
    str of 32 hex digits; None stays None."""
    if key is None:
        return None
    if isinstance(key, str):
        try:
            raw = bytes.fromhex(key.strip())
        except ValueError:
            raise BadValueError("a key given as text is 32 hex digits") from None
    else:
        raw = bytes(memoryview(key).cast("B"))
    if len(raw) != 16:
        raise BadValueError(f"a key is 16 bytes, not {len(raw)}")
    return raw


def read_key_file(path: Union[str, "os.PathLike[str]"]) -> bytes:
    """A key from a file of 16 raw bytes or 32 hex digits (as mknt --key-file)."""
    with open(os.fspath(path), "rb") as f:
        raw = f.read()
    if len(raw) == 16:
        return raw
    try:
        key = key_bytes(raw.decode("ascii"))
    except (UnicodeDecodeError, ValueError):
        raise BadValueError(f"{path}: a key file holds 16 raw bytes or 32 hex digits") from None
    assert key is not None
    return key


def key_id(key: Optional[KeyLike]) -> int:
    """The key id the library gives a key (1..255), 0 for None."""
    return int(_lib.lib().ox_mkn_calculate_key_id(key_bytes(key)))

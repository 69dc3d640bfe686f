"""The supply model of libkorvel as the package sees it: the quantities'
names, fields and words come from the library's table, and a value is
turned into the text the library's grammar judges."""
from __future__ import annotations

import ctypes
import operator

from . import _arguments as A
from . import _library as L

_lib = L.library


class Field:
    __slots__ = ("key", "kind", "words", "raw")

    def __init__(self, raw: L.Field) -> None:
        self.raw = raw
        self.key = raw.key.decode("ascii")
        self.kind = raw.kind
        self.words = tuple(w for w in raw.words.decode("ascii").split(",") if w)


class Quantity:
    __slots__ = ("name", "attribute", "flags", "fields", "pointer")

    def __init__(self, pointer: "ctypes._Pointer[L.Quantity]") -> None:
        q = pointer.contents
        self.pointer = pointer
        self.name = q.name.decode("ascii")
        self.attribute = q.attribute.decode("ascii")
        self.flags = q.flags
        self.fields = tuple(Field(q.fields[i]) for i in range(q.fieldCount))

    @property
    def settable(self) -> bool:
        return bool(self.flags & L.QUANTITY_SETTABLE)

    def value_status(self, index: int) -> int:
        """The status a refused value ``index`` gets (its position in the
        driver function)."""
        return _lib.KORVEL_ValueStatus(self.pointer, index)


def _table() -> dict[str, Quantity]:
    quantities = {}
    for index in range(_lib.KORVEL_QuantityCount()):
        q = Quantity(_lib.KORVEL_QuantityAt(index))
        quantities[q.name] = q
    return quantities


QUANTITIES = _table()


def find(name: str) -> Quantity | None:
    """A quantity by name or alias, as the library finds it."""
    if not isinstance(name, str) or not name.isascii() or "\0" in name:
        return None
    pointer = _lib.KORVEL_FindQuantity(name.encode("ascii"))
    return QUANTITIES[pointer.contents.name.decode("ascii")] if pointer else None


def value_text(quantity: Quantity, index: int, value: object, context: str) -> bytes:
    """The text the library's grammar judges for ``value``: a str as it is
    (ASCII, no NUL), a Python number or truth value as its exact text."""
    field = quantity.fields[index]
    status = quantity.value_status(index)
    if field.kind == L.KIND_SWITCH:
        return b"1" if A.switch(value, status, context) else b"0"
    if isinstance(value, str):
        return A.text(value, status, context)
    if field.kind == L.KIND_REAL and not isinstance(value, (bytes, bytearray)):
        # repr() gives the shortest text that reads back as the same double;
        # NaN and the infinities come out as words the grammar refuses.
        return repr(float(value)).encode("ascii")
    if field.kind in (L.KIND_INTEGER, L.KIND_REGISTER) and not isinstance(value, (bool, float)) and \
            hasattr(type(value), "__index__"):
        return str(operator.index(value)).encode("ascii")
    raise A.refused(status, "%s: %r is not a value of %s" % (context, value, quantity.name))


def word(value: object, field: Field, status: int, context: str) -> str:
    """``value`` as one of the field's words (or an alias of one), in any
    letter case; the word as the library writes it."""
    if isinstance(value, str) and value.isascii() and "\0" not in value:
        index = L.ViInt32(-1)
        if _lib.KORVEL_ParseWord(ctypes.byref(field.raw), value.encode("ascii"), ctypes.byref(index)) >= 0:
            return field.words[index.value]
    raise A.refused(status, "%s: %r is not %s" % (context, value, " or ".join(repr(w) for w in field.words)))

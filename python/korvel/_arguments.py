"""The caller's arguments checked before anything is sent.

What the driver cannot judge is refused here, as the driver refuses an
argument (ArgumentError, nothing sent): a NUL, which would end the C string
the driver sees and so cut the line short; a word Python would take as true
where on or off is meant; a number the link cannot hold.
"""
from __future__ import annotations

import ctypes
import math
import operator

from . import _library as L
from .errors import ArgumentError

_MAX_TIMEOUT_MS = 0xFFFFFFFF  # the link's timeout is 32 bits of milliseconds


def parameter(position: int) -> int:
    """The driver's status for its argument at ``position`` (the session is 1)."""
    return L.VI_ERROR_PARAMETER1 + position - 1


def refused(status: int, context: str) -> ArgumentError:
    return ArgumentError(status, L.describe(0, status), context)


def real(value: float | str, position: int, context: str) -> float:
    # No setting of the supply means NaN or infinity: the library's grammar
    # judges the number's exact text, a str as it is (as a setting's value
    # is), never through Python's own reading of numbers.
    if isinstance(value, str):
        digits = text(value, parameter(position), context)
    else:
        digits = repr(float(value)).encode("ascii")
    parsed = L.ViReal64()
    if L.library.KORVEL_ParseReal(digits, ctypes.byref(parsed)) < 0:
        raise refused(parameter(position), "%s: %r is not a finite number" % (context, value))
    return parsed.value


def text(value: str, status: int, context: str) -> bytes:
    """The bytes the driver gets for ``value``, which must be a str of ASCII
    characters without a NUL."""
    if not isinstance(value, str):
        raise refused(status, "%s: %r is not a str" % (context, value))
    if "\0" in value:
        raise refused(status, "%s: refused, a NUL would cut the text short there" % context)
    if not value.isascii():
        raise refused(status, "%s: refused, the supply takes ASCII text only" % context)
    return value.encode("ascii")


def switch(value: object, status: int, context: str) -> bool:
    """True or False from True/False, 1/0, or the library's words for on and
    off (on/off, 1/0, true/false, yes/no in any case); anything else is
    refused."""
    if isinstance(value, str):
        state = L.ViBoolean()
        if value.isascii() and "\0" not in value and \
                L.library.KORVEL_ParseSwitch(value.encode("ascii"), ctypes.byref(state)) >= 0:
            return state.value != 0
    elif not isinstance(value, float) and hasattr(type(value), "__index__"):
        number = operator.index(value)
        if number in (0, 1):
            return number == 1
    raise refused(status, "%s: %r is not on or off (True, False, 1, 0, or a word such as 'on' or 'off')" %
                  (context, value))


def timeout_ms(seconds: float) -> int:
    """A reply timeout in seconds as the link's whole milliseconds."""
    if not isinstance(seconds, (str, bytes, bytearray)):
        try:
            milliseconds = math.ceil(float(seconds) * 1000) if math.isfinite(float(seconds)) else 0
        except (TypeError, ValueError):
            milliseconds = 0
        if 0 < milliseconds <= _MAX_TIMEOUT_MS:
            return milliseconds
    raise ArgumentError(L.VI_ERROR_INV_PARAMETER, "the timeout must be a positive number of seconds, at most %d"
                        % (_MAX_TIMEOUT_MS // 1000), "timeout %r" % (seconds,))

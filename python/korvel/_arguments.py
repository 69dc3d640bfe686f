"""The caller's arguments checked before anything is sent.

What the driver cannot judge is refused here, as the driver refuses an
argument (ArgumentError, nothing sent): a NUL, which would end the C string
the driver sees and so cut the line short; a word Python would take as true
where on or off is meant; a number the link cannot hold.
"""
from __future__ import annotations

import math
import operator

from . import _library as L
from .errors import ArgumentError

# The words the korvel tool takes for a switch, in any case.
_ON = ("on", "1", "true", "yes")
_OFF = ("off", "0", "false", "no")
_MAX_TIMEOUT_MS = 0xFFFFFFFF  # the link's timeout is 32 bits of milliseconds


def parameter(position: int) -> int:
    """The driver's status for its argument at ``position`` (the session is 1)."""
    return L.VI_ERROR_PARAMETER1 + position - 1


def refused(status: int, context: str) -> ArgumentError:
    return ArgumentError(status, L.describe(0, status), context)


def real(value: float, position: int, context: str) -> float:
    # No setting of the supply means NaN or infinity.
    number = float(value)
    if not math.isfinite(number):
        raise refused(parameter(position), "%s: %r is not a finite number" % (context, value))
    return number


def int16(value: int, position: int, context: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not -32768 <= value <= 32767:
        raise refused(parameter(position), "%s: %r is not a 16-bit whole number" % (context, value))
    return value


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
    """True or False from True/False, 1/0, or the words the korvel tool
    takes for on and off in any case; anything else is refused."""
    if isinstance(value, str):
        word = value.lower() if value.isascii() else ""
        if word in _ON:
            return True
        if word in _OFF:
            return False
    elif not isinstance(value, float) and hasattr(type(value), "__index__"):
        number = operator.index(value)
        if number in (0, 1):
            return number == 1
    raise refused(status, "%s: %r is not on or off (True, False, 1, 0, or one of the words %s)" %
                  (context, value, ", ".join(_ON + _OFF)))


def word(value: object, words: tuple[str, ...], status: int, context: str) -> str:
    """``value`` as one of ``words`` (lower case), matched in any case."""
    if isinstance(value, str) and value.isascii() and value.lower() in words:
        return value.lower()
    raise refused(status, "%s: %r is not %s" % (context, value, " or ".join(repr(w) for w in words)))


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

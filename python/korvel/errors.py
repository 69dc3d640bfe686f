"""Exceptions raised by the korvel package.

Every failure of the driver carries the driver's status code and its
description; the class tells what kind of failure it was. Each survives a
pickle (as multiprocessing carries a worker's failure back) whole.
"""
from __future__ import annotations


class KorvelError(Exception):
    """A driver call failed. ``status`` is the driver's status code (a
    negative 32-bit number), ``description`` the driver's text for it."""

    def __init__(self, status: int, description: str, context: str = "") -> None:
        self.status = status
        self.description = description
        self._made_from = (status, description, context)
        message = description if not context else "%s: %s" % (context, description)
        super().__init__("%s (status 0x%08X)" % (message, status & 0xFFFFFFFF))

    def __reduce__(self) -> tuple:
        # The default rebuilds from ``args``, the one message text, which
        # __init__ does not take: unpickling would fail, and a
        # multiprocessing pool whose worker raised this would wait for ever.
        return type(self), self._made_from, self.__dict__


class LinkError(KorvelError):
    """The supply could not be reached or stopped answering: not found,
    timeout, connection lost, lock not obtained."""


class ArgumentError(KorvelError, ValueError):
    """An argument was refused before anything of it was sent: a value that
    is not a finite number, text that could chain commands, a line too long,
    a malformed resource name."""


class InstrumentError(KorvelError):
    """The supply took the command and reported errors in its error queue.
    ``errors`` lists every entry as (number, text), oldest first; ``status``
    and ``description`` are the first entry's number and text."""

    def __init__(self, errors: list[tuple[int, str]], context: str = "") -> None:
        self.errors = list(errors)
        number, text = self.errors[0]
        self.status = number
        self.description = text
        self._made_from = (self.errors, context)
        joined = "; ".join("%d, %s" % entry for entry in self.errors)
        Exception.__init__(self, "%s: the supply reports %s" % (context, joined) if context else
                           "the supply reports %s" % joined)

"""Voltage and current profiles run through libkorvel's sequence engine.

Supply.run_profile is the way in; this module holds the calls into the
library, the profile's refusal and the result's shape.
"""
from __future__ import annotations

import ctypes
import os
import threading

from . import _library as L
from .errors import ArgumentError, InstrumentError, KorvelError, LinkError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Iterable, Mapping

_lib = L.library

KORVEL_ERROR_FILE_OPEN = -1074001920      # 0xBFFC0800
KORVEL_ERROR_PROFILE_REFUSED = -1074001888  # 0xBFFC0820

_RUNNING, _COMPLETED, _STOPPED, _LINK_LOST, _INSTRUMENT_ERROR = range(5)

# How often the caller's thread looks at the run: how late on_step may
# hear of a step, never how late the step itself goes out.
_SLICE_MS = 20


class _Refusal(ctypes.Structure):
    _fields_ = [("line", ctypes.c_int32), ("column", ctypes.c_char * 32), ("text", ctypes.c_char * 256)]


class _Step(ctypes.Structure):
    _fields_ = [("duration", ctypes.c_double), ("volt", ctypes.c_double), ("curr", ctypes.c_double),
                ("voltSet", L.ViBoolean), ("currSet", L.ViBoolean), ("voltGiven", L.ViBoolean),
                ("currGiven", L.ViBoolean), ("output", ctypes.c_int32), ("ramp", L.ViBoolean),
                ("line", ctypes.c_int32)]


class _Outcome(ctypes.Structure):
    _fields_ = [("state", ctypes.c_int32), ("stepTotal", ctypes.c_int32), ("stepsStarted", ctypes.c_int32),
                ("endedAtStep", ctypes.c_int32), ("status", L.ViStatus), ("errorCode", ctypes.c_int32),
                ("errorText", ctypes.c_char * 256), ("outputOff", L.ViBoolean), ("offStatus", L.ViStatus),
                ("startMonotonicNs", ctypes.c_int64)]


def _declare() -> None:
    P, V = ctypes.POINTER, ctypes.c_void_p
    signatures = {
        "KORVEL_ProfileReadFile": ([ctypes.c_char_p, P(V), P(_Refusal)], L.ViStatus),
        "KORVEL_ProfileFromRows": ([ctypes.c_int32, P(ctypes.c_char_p), ctypes.c_int32, P(ctypes.c_char_p), P(V),
                                    P(_Refusal)], L.ViStatus),
        "KORVEL_ProfileFree": ([V], None),
        "KORVEL_ProfileStepCount": ([V], ctypes.c_int32),
        "KORVEL_ProfileStepAt": ([V, ctypes.c_int32, P(_Step)], L.ViStatus),
        "KORVEL_SequenceStart": ([L.ViSession, V, ctypes.c_int32, L.ViBoolean, V, V, P(V), P(_Refusal)],
                                 L.ViStatus),
        "KORVEL_SequenceStop": ([V], L.ViStatus),
        "KORVEL_SequenceWait": ([V, ctypes.c_uint32, P(_Outcome)], L.ViStatus),
        "KORVEL_SequenceStepTimes": ([V, ctypes.c_int32, P(ctypes.c_int64), P(ctypes.c_int64)], L.ViStatus),
        "KORVEL_SequenceFree": ([V], None),
    }
    for name, (arguments, result) in signatures.items():
        function = getattr(_lib, name)
        function.argtypes = arguments
        function.restype = result


_declare()


class ProfileError(ArgumentError):
    """The profile was refused and nothing of it was sent. ``line`` is the
    line in the file (comments counted) or the row's number from 1 (0 for
    the whole profile), ``column`` the column's name ('' for none)."""

    def __init__(self, status: int, line: int, column: str, text: str, context: str = "") -> None:
        self.line = line
        self.column = column
        super().__init__(status, text, context)
        self._made_from = (status, line, column, text, context)


class StepTime(tuple):
    """One step of a run: ``index`` over the whole run, ``step`` in the
    profile, ``repetition``, the ``line`` it came from, and its ``planned``
    and ``actual`` start in seconds from the run's start (``actual`` is None
    for a step that never started)."""
    __slots__ = ()
    _names = ("index", "step", "repetition", "line", "planned", "actual")

    def __new__(cls, index: int, step: int, repetition: int, line: int, planned: float,
                actual: float | None) -> "StepTime":
        return super().__new__(cls, (index, step, repetition, line, planned, actual))

    index = property(lambda self: self[0])
    step = property(lambda self: self[1])
    repetition = property(lambda self: self[2])
    line = property(lambda self: self[3])
    planned = property(lambda self: self[4])
    actual = property(lambda self: self[5])

    def __repr__(self) -> str:
        return "StepTime(%s)" % ", ".join("%s=%r" % pair for pair in zip(self._names, self))


class ProfileRun(list):
    """The StepTime of every step of the run. ``stopped`` is True when
    stop() ended it early, ``ended_at_step`` the index of the step it ended
    in (None when it completed), ``output_off`` whether it switched the
    output off."""

    def __init__(self, steps: list[StepTime], stopped: bool, ended_at_step: int | None, output_off: bool) -> None:
        super().__init__(steps)
        self.stopped = stopped
        self.ended_at_step = ended_at_step
        self.output_off = output_off


def _cell(value: Any) -> bytes:
    if value is None:
        return b""
    if isinstance(value, bool):
        return b"on" if value else b"off"
    if isinstance(value, float):
        return repr(value).encode()  # the shortest text that reads back the same
    return str(value).encode("utf-8")


def _refused(status: int, refusal: _Refusal, context: str) -> ProfileError | None:
    text = refusal.text.decode("utf-8", "replace")
    if status == KORVEL_ERROR_PROFILE_REFUSED or status == KORVEL_ERROR_FILE_OPEN:
        return ProfileError(status, refusal.line, refusal.column.decode("utf-8", "replace"), text, context)
    return None


def load(path_or_rows: Any) -> ctypes.c_void_p:
    """A profile from a file's path, or from rows: mappings of column name to
    value (None or '' an empty cell, booleans as on/off). Raises
    ProfileError naming the line (or row) and column it refuses."""
    profile = ctypes.c_void_p()
    refusal = _Refusal()
    if isinstance(path_or_rows, (str, bytes, os.PathLike)):
        path = os.fsencode(path_or_rows)
        status = _lib.KORVEL_ProfileReadFile(path, ctypes.byref(profile), ctypes.byref(refusal))
        context = "profile %s" % os.fsdecode(path)
    else:
        rows = [dict(row) for row in path_or_rows]
        columns: list[str] = []
        for row in rows:
            columns.extend(name for name in row if name not in columns)
        if not rows:
            raise ProfileError(KORVEL_ERROR_PROFILE_REFUSED, 0, "", "the profile has no step", "profile rows")
        names = (ctypes.c_char_p * max(len(columns), 1))(*[str(c).encode("utf-8") for c in columns])
        cells = (ctypes.c_char_p * max(len(rows) * len(columns), 1))(
            *[_cell(row.get(c)) for row in rows for c in columns])
        status = _lib.KORVEL_ProfileFromRows(len(columns), names, len(rows), cells, ctypes.byref(profile),
                                             ctypes.byref(refusal))
        context = "profile rows"
    if status < 0:
        raise _refused(status, refusal, context) or ArgumentError(status, L.describe(0, status), context)
    return profile


class Runner:
    """One run at a time per Supply; stop() may come from any thread."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._run = None
        self._stop_asked = False

    def stop(self) -> None:
        with self._lock:
            self._stop_asked = True
            if self._run:
                _lib.KORVEL_SequenceStop(self._run)

    def run(self, session: int, path_or_rows: Any, repeat: int, hold: bool,
            on_step: Callable[[StepTime], Any] | None) -> ProfileRun:
        if isinstance(repeat, bool) or not isinstance(repeat, int) or repeat < 1:
            raise ArgumentError(L.VI_ERROR_INV_PARAMETER, "repeat must be a whole number, 1 or more", "run_profile")
        profile = load(path_or_rows)
        run = ctypes.c_void_p()
        try:
            lines = self._lines(profile)
            refusal = _Refusal()
            with self._lock:
                self._stop_asked = False
            status = _lib.KORVEL_SequenceStart(session, profile, min(repeat, 2**31 - 1), 1 if hold else 0,
                                               None, None, ctypes.byref(run), ctypes.byref(refusal))
            if status < 0:
                refused = _refused(status, refusal, "run_profile")
                if refused:
                    raise refused
                kind = ArgumentError if _lib.KORVEL_StatusClass(status) == L.CLASS_ARGUMENT else LinkError
                raise kind(status, L.describe(session, status), "run_profile")
            with self._lock:
                self._run = run
                if self._stop_asked:
                    _lib.KORVEL_SequenceStop(run)
            return self._follow(session, run, lines, on_step)
        finally:
            with self._lock:
                self._run = None
            if run:
                _lib.KORVEL_SequenceFree(run)
            _lib.KORVEL_ProfileFree(profile)

    @staticmethod
    def _lines(profile: ctypes.c_void_p) -> list[int]:
        step = _Step()
        lines = []
        for index in range(_lib.KORVEL_ProfileStepCount(profile)):
            _lib.KORVEL_ProfileStepAt(profile, index, ctypes.byref(step))
            lines.append(step.line)
        return lines

    @staticmethod
    def _times(run: ctypes.c_void_p, index: int, lines: list[int]) -> StepTime:
        planned, actual = ctypes.c_int64(), ctypes.c_int64()
        _lib.KORVEL_SequenceStepTimes(run, index, ctypes.byref(planned), ctypes.byref(actual))
        count = len(lines)
        return StepTime(index, index % count, index // count, lines[index % count], planned.value / 1e9,
                        None if actual.value < 0 else actual.value / 1e9)

    def _follow(self, session: int, run: ctypes.c_void_p, lines: list[int],
                on_step: Callable[[StepTime], Any] | None) -> ProfileRun:
        outcome = _Outcome()
        told = 0
        try:
            while True:
                waited = _lib.KORVEL_SequenceWait(run, _SLICE_MS, ctypes.byref(outcome))
                ended = _lib.KORVEL_StatusClass(waited) != L.CLASS_TIMEOUT
                if on_step is not None:
                    while told < outcome.stepsStarted:
                        on_step(self._times(run, told, lines))
                        told += 1
                if ended:
                    break
        except BaseException:
            # A callback that raised, or Ctrl-C: the run must not go on
            # without anyone watching it.
            _lib.KORVEL_SequenceStop(run)
            _lib.KORVEL_SequenceWait(run, 0xFFFFFFFF, ctypes.byref(outcome))
            raise
        steps = [self._times(run, i, lines) for i in range(outcome.stepTotal)]
        where = ""
        if outcome.endedAtStep >= 0:
            where = "step %d of %d (line %d)" % (outcome.endedAtStep + 1, outcome.stepTotal,
                                                 lines[outcome.endedAtStep % len(lines)])
        if outcome.state == _LINK_LOST:
            raise LinkError(outcome.status, L.describe(session, outcome.status), "run_profile: link lost at " + where)
        if outcome.state == _INSTRUMENT_ERROR:
            text = outcome.errorText.decode("utf-8", "replace")
            raise InstrumentError([(outcome.errorCode, text)], "run_profile: at " + where)
        stopped = outcome.state == _STOPPED
        return ProfileRun(steps, stopped, outcome.endedAtStep if stopped else None, bool(outcome.outputOff))

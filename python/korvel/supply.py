"""The Supply class: one driver session on one QRV supply."""
from __future__ import annotations

import ctypes
import functools
import os
import threading
# Annotations are never evaluated at run time (see the __future__ import),
# and the typing module alone would cost a script more start-up than the
# rest of this package.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable

from . import _arguments as A
from . import _library as L
from .errors import ArgumentError, InstrumentError, KorvelError, LinkError
from .sequence import ProfileRun, Runner, StepTime

_lib = L.library

# Far more than the supply's queue holds: a peer that never reports "no
# error" must not keep errors() reading forever.
_MAX_ERROR_ENTRIES = 64

_TRIGGERS = {"volt": 1, "curr": 2, "both": 3, "ramp": 4}
_PROTECTION_MODES = ("normal", "volt", "curr")


class Register(tuple):
    """A status register: its value and its readable text
    ('44 - Error Event Message, Request Service'), as a pair."""
    __slots__ = ()

    def __new__(cls, value: int, text: str) -> "Register":
        return super().__new__(cls, (value, text))

    @property
    def value(self) -> int:
        return self[0]

    @property
    def text(self) -> str:
        return self[1]

    def __repr__(self) -> str:
        return "Register(value=%d, text=%r)" % self


def _failure(session: int, status: int, context: str) -> KorvelError:
    refused = (L.VI_ERROR_PARAMETER1 <= status <= L.VI_ERROR_PARAMETER8 or
               status in (L.VI_ERROR_INV_PARAMETER, L.VI_ERROR_INV_RSRC_NAME))
    kind = ArgumentError if refused else LinkError
    return kind(status, L.describe(session, status), context)


def _text(buffer: ctypes.Array) -> str:
    return buffer.value.decode("ascii", "replace").rstrip("\r\n")


def _error_words(text: str) -> str:
    # The supply quotes its error texts: '-222, "Data out of range"'.
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    return text


def _exclusive(method: Callable[..., Any]) -> Callable[..., Any]:
    """Runs ``method`` under the Supply's own lock: the driver's session lock
    is re-entrant for the session, so it cannot keep two threads of this
    process from interleaving their lines and taking each other's replies."""
    @functools.wraps(method)
    def locked(self: "Supply", *arguments: Any, **keywords: Any) -> Any:
        with self._lock:
            return method(self, *arguments, **keywords)
    return locked


class Supply:
    """A QRV supply reached through libkorvel.

    ``resource`` is a VISA resource name (``TCPIP0::host::port::SOCKET``,
    ``ASRLn::INSTR``, ``ASRL/dev/ttyUSB0::INSTR``, ``GPIB0::n::INSTR``);
    without one the environment variable KORVEL_RESOURCE names it.
    ``timeout`` (seconds) replaces the driver's reply timeout (8 s on LAN).
    Opening neither resets the supply nor checks its identity.

    With ``check_errors`` (the default) every setting is followed by a read
    of the supply's error queue, and what it holds is raised as
    InstrumentError. Use the supply as a context manager, or call close().

    A Supply may be shared between threads: each call (a property read or
    set, a method) holds the object's own lock for all of its exchanges, so
    a call's lines and replies are never mixed with another thread's, and a
    group such as a setting and its error check, or status(), runs whole.
    Calls from several threads take turns; a slow reply delays the others.
    The driver's lock keeps other sessions, in this process or others, from
    interleaving lines with it.
    """

    def __init__(self, resource: str | None = None, *, timeout: float | None = None,
                 check_errors: bool = True) -> None:
        self._vi = 0
        # Re-entrant: status() and the ramps are calls made of calls.
        self._lock = threading.RLock()
        self._runner = Runner()
        resource = resource if resource is not None else os.environ.get("KORVEL_RESOURCE")
        if not resource:
            raise ArgumentError(L.VI_ERROR_INV_RSRC_NAME, "no resource: pass one or set KORVEL_RESOURCE")
        name = A.text(resource, L.VI_ERROR_INV_RSRC_NAME, "opening %r" % (resource,))
        self.resource = resource
        self.check_errors = check_errors
        milliseconds = A.timeout_ms(timeout) if timeout is not None else None
        session = L.ViSession(0)
        status = _lib.KORVEL_init(name, 0, 0, ctypes.byref(session))
        if status < 0:
            raise _failure(0, status, "opening " + resource)
        self._vi = session.value
        if milliseconds is not None:
            status = _lib.viSetAttribute(self._vi, L.VI_ATTR_TMO_VALUE, milliseconds)
            if status < 0:
                failure = _failure(self._vi, status, "setting the timeout")
                self.close()
                raise failure

    # -- session ---------------------------------------------------------

    @_exclusive
    def close(self) -> None:
        """Closes the session; further calls raise KorvelError."""
        if self._vi:
            vi, self._vi = self._vi, 0
            _lib.KORVEL_close(vi)

    @property
    def closed(self) -> bool:
        return self._vi == 0

    @property
    def check_errors(self) -> bool:
        """Whether each setting is followed by a read of the error queue;
        set as the output is (True, 'off', 0...)."""
        return self._check_errors

    @check_errors.setter
    def check_errors(self, on: bool | int | str) -> None:
        self._check_errors = A.switch(on, L.VI_ERROR_INV_PARAMETER, "check_errors")

    def __enter__(self) -> "Supply":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        return "Supply(%r%s)" % (self.resource, ", closed" if self.closed else "")

    def _session(self) -> int:
        if not self._vi:
            raise KorvelError(L.VI_ERROR_INV_PARAMETER, "the session is closed")
        return self._vi

    def _call(self, context: str, function: Callable[..., int], *arguments: Any) -> int:
        vi = self._session()
        status = function(vi, *arguments)
        if status < 0:
            raise _failure(vi, status, context)
        return status

    def _command(self, context: str, function: Callable[..., int], *arguments: Any) -> None:
        if not self.check_errors:
            self._call(context, function, *arguments)
            return
        # One lock over the command and the error-queue read that judges it,
        # so that no other session's line falls between them; the driver's
        # own lock inside is re-entrant for this session. Other threads of
        # this process are kept out by the Supply's lock, which callers hold.
        self._call("locking the session", _lib.viLock, L.VI_EXCLUSIVE_LOCK, L.LOCK_TIMEOUT_MS, None, None)
        try:
            self._call(context, function, *arguments)
            entries = self.errors()
        finally:
            _lib.viUnlock(self._vi)
        if entries:
            raise InstrumentError(entries, context)

    def _query_real(self, context: str, function: Callable[..., int]) -> float:
        out = L.ViReal64()
        self._call(context, function, ctypes.byref(out))
        return out.value

    def _register(self, context: str, function: Callable[..., int]) -> Register:
        value = L.ViUInt8()
        text = ctypes.create_string_buffer(256)
        self._call(context, function, ctypes.byref(value), text)
        return Register(value.value, text.value.decode("ascii", "replace"))

    # -- profiles ----------------------------------------------------------

    def run_profile(self, path_or_rows: Any, repeat: int = 1, hold: bool = False,
                    on_step: Callable[[StepTime], Any] | None = None) -> ProfileRun:
        """Runs a voltage and current profile: a CSV file's path, or rows as
        mappings of column to value ({"duration": 0.5, "volt": 12,
        "output": True}). The whole profile is checked against the grammar
        and the supply's ranges before anything is sent; a refusal raises
        korvel.sequence.ProfileError naming line and column. Returns each
        step's planned and actual start (StepTime, seconds from the run's
        start) once the run has ended; ``on_step`` hears of each step on
        this thread soon after it started.

        stop() from another thread ends the run at once (the result's
        ``stopped`` is then True); the output is switched off unless
        ``hold``. A lost link raises LinkError, an error the supply reports
        during a step InstrumentError, both naming the step. The Supply's
        other calls wait until the run has ended."""
        with self._lock:
            return self._runner.run(self._session(), path_or_rows, repeat, hold, on_step)

    def stop(self) -> None:
        """Ends the run_profile in progress at once, from any thread; does
        nothing when none runs."""
        self._runner.stop()

    # -- identity and error queue ----------------------------------------

    @property
    @_exclusive
    def identity(self) -> str:
        """The supply's identification ('*IDN?')."""
        reply = ctypes.create_string_buffer(257)
        self._call("identity", _lib.KORVEL_idQuery, reply)
        return _text(reply)

    @property
    @_exclusive
    def revisions(self) -> tuple[str, str]:
        """(driver revision, firmware revision)."""
        driver, firmware = ctypes.create_string_buffer(257), ctypes.create_string_buffer(257)
        self._call("revisions", _lib.KORVEL_revisionQuery, driver, firmware)
        return _text(driver), _text(firmware).strip()

    @_exclusive
    def errors(self) -> list[tuple[int, str]]:
        """Reads the error queue until it is empty; (number, text) entries,
        oldest first, or [] when there were none."""
        entries: list[tuple[int, str]] = []
        for _ in range(_MAX_ERROR_ENTRIES):
            number = L.ViInt32(0)
            text = ctypes.create_string_buffer(257)
            self._call("reading the error queue", _lib.KORVEL_errorQuery, ctypes.byref(number), text)
            if number.value == 0:
                break
            entries.append((number.value, _error_words(_text(text))))
        return entries

    @_exclusive
    def reset(self) -> None:
        """'*RST': the supply's reset state."""
        self._command("reset", _lib.KORVEL_reset)

    @_exclusive
    def clear(self) -> None:
        """'*CLS': clears the status registers and the error queue."""
        self._call("clear", _lib.KORVEL_clear)

    # -- settings ----------------------------------------------------------

    @property
    @_exclusive
    def voltage(self) -> float:
        """Programmed voltage in volts."""
        return self._query_real("voltage", _lib.KORVEL_OutputVoltQuery)

    @voltage.setter
    @_exclusive
    def voltage(self, volts: float) -> None:
        self._command("voltage", _lib.KORVEL_GenerateDCVolt, A.real(volts, 2, "voltage"))

    @property
    @_exclusive
    def current(self) -> float:
        """Programmed current in amperes."""
        return self._query_real("current", _lib.KORVEL_OutputCurrQuery)

    @current.setter
    @_exclusive
    def current(self, amps: float) -> None:
        self._command("current", _lib.KORVEL_GenerateDCCurr, A.real(amps, 2, "current"))

    @property
    @_exclusive
    def ovp(self) -> float:
        """Over-voltage protection level in volts."""
        return self._query_real("ovp", _lib.KORVEL_OutputOVPQuery)

    @ovp.setter
    @_exclusive
    def ovp(self, volts: float) -> None:
        self._command("ovp", _lib.KORVEL_ConfigOVP, A.real(volts, 2, "ovp"))

    @property
    @_exclusive
    def output(self) -> bool:
        """The output switch."""
        state = L.ViBoolean()
        self._call("output", _lib.KORVEL_OutStateQuery, ctypes.byref(state))
        return state.value != 0

    @output.setter
    @_exclusive
    def output(self, on: bool | int | str) -> None:
        # Any non-empty text is true to Python, "off" included.
        on = A.switch(on, A.parameter(2), "output")
        self._command("output", _lib.KORVEL_OutState, 1 if on else 0)

    @property
    @_exclusive
    def limits(self) -> tuple[float, float]:
        """Soft limits (volts, amps)."""
        volts, amps = L.ViReal64(), L.ViReal64()
        self._call("limits", _lib.KORVEL_SoftLimitsQuery, ctypes.byref(volts), ctypes.byref(amps))
        return volts.value, amps.value

    @limits.setter
    @_exclusive
    def limits(self, volts_amps: tuple[float, float]) -> None:
        volts, amps = volts_amps
        self._command("limits", _lib.KORVEL_ConfigSoftLimits,
                      A.real(volts, 2, "voltage limit"), A.real(amps, 3, "current limit"))

    @property
    @_exclusive
    def protection_delay(self) -> float:
        """Protection delay, in the supply's unit."""
        return self._query_real("protection delay", _lib.KORVEL_protDelayQuery)

    @protection_delay.setter
    @_exclusive
    def protection_delay(self, delay: float) -> None:
        self._command("protection delay", _lib.KORVEL_ConfigProtDelay, A.real(delay, 2, "protection delay"))

    def _count(self, context: str, function: Callable[..., int]) -> int:
        count = L.ViInt16()
        self._call(context, function, ctypes.byref(count))
        return count.value

    @property
    @_exclusive
    def voltage_averaging(self) -> int:
        """Voltage measurement averaging count."""
        return self._count("voltage averaging", _lib.KORVEL_measVoltAveQuery)

    @voltage_averaging.setter
    @_exclusive
    def voltage_averaging(self, count: int) -> None:
        self._command("voltage averaging", _lib.KORVEL_ConfigVoltAve, A.int16(count, 2, "voltage averaging"))

    @property
    @_exclusive
    def current_averaging(self) -> int:
        """Current measurement averaging count."""
        return self._count("current averaging", _lib.KORVEL_measCurrAveQuery)

    @current_averaging.setter
    @_exclusive
    def current_averaging(self, count: int) -> None:
        self._command("current averaging", _lib.KORVEL_ConfigCurrAve, A.int16(count, 2, "current averaging"))

    @property
    @_exclusive
    def protection_mode(self) -> str:
        """'normal', 'volt' (foldback on constant current) or 'curr'
        (foldback on constant voltage), as the protection enable register
        holds it."""
        mask = self._register("protection mode", _lib.KORVEL_ProtEventEnableQuery).value
        if not mask & 0x40:
            return "normal"
        return "volt" if mask & 0x02 else "curr"

    @protection_mode.setter
    @_exclusive
    def protection_mode(self, mode: str) -> None:
        mode = A.word(mode, _PROTECTION_MODES, A.parameter(2), "protection mode")
        if mode == "normal":
            self._command("protection mode", _lib.KORVEL_NormalMode)
        else:
            function = _lib.KORVEL_VoltMode if mode == "volt" else _lib.KORVEL_CurrMode
            self._command("protection mode", function, 0)

    @property
    @_exclusive
    def power_on(self) -> tuple[float, float, float]:
        """Power-on settings (volts, amps, ovp volts)."""
        v, a, p = L.ViReal64(), L.ViReal64(), L.ViReal64()
        self._call("power-on settings", _lib.KORVEL_PowerOnQuery, ctypes.byref(v), ctypes.byref(a), ctypes.byref(p))
        return v.value, a.value, p.value

    @power_on.setter
    @_exclusive
    def power_on(self, settings: tuple[float, float, float]) -> None:
        volts, amps, ovp = settings
        self._command("power-on settings", _lib.KORVEL_ConfigPowerOn, A.real(volts, 2, "power-on voltage"),
                      A.real(amps, 3, "power-on current"), A.real(ovp, 4, "power-on ovp"))

    @property
    @_exclusive
    def description(self) -> str:
        """The supply's network description."""
        reply = ctypes.create_string_buffer(257)
        self._call("description", _lib.KORVEL_DescQuery, b"", reply)
        return _text(reply)

    @description.setter
    @_exclusive
    def description(self, text: str) -> None:
        # The driver refuses ';' and control characters, this package a NUL
        # and characters beyond ASCII (ArgumentError).
        self._command("description", _lib.KORVEL_ConfigDesc, b"", A.text(text, A.parameter(3), "description"))

    # -- lines of your own -------------------------------------------------

    @_exclusive
    def send(self, line: str) -> None:
        """Sends one SCPI line of your own (no reply expected). A line with
        ';', a control character (NUL included) or a character beyond ASCII
        is refused (ArgumentError), nothing sent."""
        context = "sending %r" % (line,)
        self._command(context, _lib.KORVEL_SendLine, A.text(line, A.parameter(2), context))

    @_exclusive
    def query(self, line: str) -> str:
        """Sends one SCPI query of your own and returns its reply without the
        line end. Refused as send() refuses."""
        context = "querying %r" % (line,)
        sent = A.text(line, A.parameter(2), context)
        reply = ctypes.create_string_buffer(257)
        self._call(context, _lib.KORVEL_LineQuery, sent, len(reply), reply)
        return _text(reply)

    # -- readings ----------------------------------------------------------

    @property
    @_exclusive
    def measured_voltage(self) -> float:
        """Measured output voltage in volts."""
        return self._query_real("measured voltage", _lib.KORVEL_MeasureDCVolt)

    @property
    @_exclusive
    def measured_current(self) -> float:
        """Measured output current in amperes."""
        return self._query_real("measured current", _lib.KORVEL_MeasureDCCurr)

    @property
    @_exclusive
    def mode(self) -> str:
        """Regulation: 'CV' or 'CC'."""
        return "CC" if self._count("mode", _lib.KORVEL_ModeQuery) == 1 else "CV"

    @property
    @_exclusive
    def ratings(self) -> tuple[float, float]:
        """Rated (volts, amps) of the model."""
        volts, amps = L.ViReal64(), L.ViReal64()
        self._call("ratings", _lib.KORVEL_ModelQuery, ctypes.byref(volts), ctypes.byref(amps))
        return volts.value, amps.value

    @property
    @_exclusive
    def status_byte(self) -> Register:
        return self._register("status byte", _lib.KORVEL_StatusByteQuery)

    @property
    @_exclusive
    def standard_event(self) -> Register:
        """Standard event status register (reading clears it)."""
        return self._register("standard event register", _lib.KORVEL_StandEventQuery)

    @property
    @_exclusive
    def protection_event(self) -> Register:
        """Protection event register (reading clears it)."""
        return self._register("protection event register", _lib.KORVEL_ProtEventQuery)

    @property
    @_exclusive
    def protection_condition(self) -> Register:
        return self._register("protection condition register", _lib.KORVEL_ProtCondQuery)

    @_exclusive
    def status(self) -> dict[str, Any]:
        """Everything `korvel --json status` shows, under the same keys."""
        limits = self.limits
        byte = self.status_byte
        return {
            "identity": self.identity,
            "output": self.output,
            "mode": self.mode,
            "voltage": self.voltage,
            "measured_voltage": self.measured_voltage,
            "ovp": self.ovp,
            "current": self.current,
            "measured_current": self.measured_current,
            "voltage_limit": limits[0],
            "current_limit": limits[1],
            "protection": self.protection_mode,
            "status_byte": {"value": byte.value, "text": byte.text},
            "errors": [{"code": n, "text": t} for n, t in self.errors()],
        }

    # -- triggers and ramps --------------------------------------------------

    def _ramp(self, volt: bool, first: float, second: float | None, seconds: float, triggered: bool) -> None:
        name = "voltage ramp" if volt else "current ramp"
        seconds = A.real(seconds, 3, name + " time")
        triggered = A.switch(triggered, L.VI_ERROR_INV_PARAMETER, name + " triggered")
        if second is not None:
            # The ramp runs from the present level; setting the start first
            # is what makes it start there.
            start = A.real(first, 2, name + " start")
            self._command(name, _lib.KORVEL_GenerateDCVolt if volt else _lib.KORVEL_GenerateDCCurr, start)
            first = second
        target = A.real(first, 2, name + " target")
        if triggered:
            function = _lib.KORVEL_ConfigDCVRamp if volt else _lib.KORVEL_ConfigDCCRamp
        else:
            function = _lib.KORVEL_GenerateDCVRamp if volt else _lib.KORVEL_GenerateDCCRamp
        self._command(name, function, target, seconds)

    @_exclusive
    def ramp_voltage(self, first: float, second: float | None = None, *, seconds: float,
                     triggered: bool = False) -> None:
        """ramp_voltage(target, seconds=s) ramps from the present voltage;
        ramp_voltage(start, target, seconds=s) sets the start first. With
        ``triggered`` the ramp waits for trigger('ramp')."""
        self._ramp(True, first, second, seconds, triggered)

    @_exclusive
    def ramp_current(self, first: float, second: float | None = None, *, seconds: float,
                     triggered: bool = False) -> None:
        """As ramp_voltage, for the current."""
        self._ramp(False, first, second, seconds, triggered)

    @_exclusive
    def preset_voltage(self, volts: float) -> None:
        """The voltage the next trigger('volt') or trigger('both') applies."""
        self._command("triggered voltage", _lib.KORVEL_ConfigDCVolt, A.real(volts, 2, "triggered voltage"))

    @_exclusive
    def preset_current(self, amps: float) -> None:
        """The current the next trigger('curr') or trigger('both') applies."""
        self._command("triggered current", _lib.KORVEL_ConfigDCCurr, A.real(amps, 2, "triggered current"))

    @_exclusive
    def trigger(self, kind: str = "both") -> None:
        """Fires a software trigger: 'volt', 'curr', 'both' or 'ramp'."""
        kind = A.word(kind, tuple(_TRIGGERS), L.VI_ERROR_INV_PARAMETER, "trigger")
        self._command("trigger", _lib.KORVEL_SendSWTrigger, _TRIGGERS[kind])

    @_exclusive
    def abort(self) -> None:
        """Aborts pending triggers."""
        self._command("abort", _lib.KORVEL_AbortTrigger)

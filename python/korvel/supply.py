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
from . import _model as M
from .errors import ArgumentError, InstrumentError, KorvelError, LinkError
from .sequence import ProfileRun, Runner, StepTime

_lib = L.library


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
    # The library says what a status means; everything that is neither a
    # refused argument nor the supply's own verdict is the link's failure.
    refused = _lib.KORVEL_StatusClass(status) == L.CLASS_ARGUMENT
    kind = ArgumentError if refused else LinkError
    return kind(status, L.describe(session, status), context)


def _text(buffer: ctypes.Array) -> str:
    return buffer.value.decode("ascii", "replace").rstrip("\r\n")


def _exclusive(method: Callable[..., Any]) -> Callable[..., Any]:
    """Runs ``method`` under the Supply's own lock: the driver's session lock
    is re-entrant for the session, so it cannot keep two threads of this
    process from interleaving their lines and taking each other's replies."""
    @functools.wraps(method)
    def locked(self: "Supply", *arguments: Any, **keywords: Any) -> Any:
        with self._lock:
            return method(self, *arguments, **keywords)
    return locked


# The Python type of a reading, by the kinds of the quantity's fields, as
# its declaration in the Supply writes it.
_TYPE_OF_KIND = {L.KIND_REAL: "float", L.KIND_INTEGER: "int", L.KIND_SWITCH: "bool", L.KIND_WORD: "str",
                 L.KIND_TEXT: "str", L.KIND_REGISTER: "Register"}


def _declared_type(quantity: M.Quantity) -> str | None:
    kinds = [field.kind for field in quantity.fields]
    if not kinds or any(kind not in _TYPE_OF_KIND for kind in kinds):
        return None
    if len(kinds) == 1:
        return _TYPE_OF_KIND[kinds[0]]
    # A reading joins the texts of several fields into one line, which
    # cannot be taken apart again for certain.
    if L.KIND_TEXT in kinds:
        return None
    return "tuple[%s]" % ", ".join(_TYPE_OF_KIND[kind] for kind in kinds)


def _reading_value(field: M.Field, numbers: Any, text: str) -> Any:
    """One field of a reading as its Python value; ``numbers`` iterates over
    the reading's numbers (a text field has none)."""
    if field.kind == L.KIND_TEXT:
        return text
    number = next(numbers)
    if field.kind == L.KIND_REAL:
        return number
    if field.kind == L.KIND_SWITCH:
        return number != 0
    if field.kind == L.KIND_WORD:
        return field.words[int(number)]
    if field.kind == L.KIND_REGISTER:
        return Register(int(number), text)
    return int(number)


class _TableProperty(property):
    """A reading of the library's table, and its setting where the table has
    one, declared in the Supply under the quantity's Python name (its
    ``attribute``). The declaration gives the name, the types and the
    docstring; the table gives what is read and set, and how."""

    def __init__(self, quantity: M.Quantity, doc: str | None, settable: bool) -> None:
        context = quantity.attribute.replace("_", " ")

        def read(supply: "Supply") -> Any:
            with supply._lock:
                return supply._reading(quantity, context)

        def write(supply: "Supply", value: Any) -> None:
            if len(quantity.fields) > 1:
                # A text is no sequence of values: "12" is not 1 and 2.
                if isinstance(value, (str, bytes, bytearray)):
                    raise A.refused(L.VI_ERROR_INV_PARAMETER, "%s: %r is not %d values"
                                    % (context, value, len(quantity.fields)))
                values = tuple(value)
            else:
                values = (value,)
            with supply._lock:
                supply._set_quantity(context, quantity.name, values)

        super().__init__(read, write if settable else None, None, doc)
        # A subclass's own docstring would hide the one property keeps.
        self.__doc__ = doc
        self.quantity = quantity

    @classmethod
    def declared(cls, declaration: Callable[..., Any]) -> "_TableProperty":
        name = declaration.__name__
        quantity = next((q for q in M.QUANTITIES.values() if q.attribute == name), None)
        if quantity is None or not quantity.flags & L.QUANTITY_READABLE:
            raise ImportError("korvel: the library's table has no reading for Supply.%s" % name)
        expected = _declared_type(quantity)
        if expected is None or declaration.__annotations__.get("return") != expected:
            raise ImportError("korvel: Supply.%s is declared as %s, the library's quantity %r reads as %s"
                              % (name, declaration.__annotations__.get("return"), quantity.name, expected))
        return cls(quantity, declaration.__doc__, False)

    def setter(self, declaration: Callable[..., Any]) -> "_TableProperty":
        if not self.quantity.settable:
            raise ImportError("korvel: Supply.%s has a setter, the library's quantity %r none"
                              % (declaration.__name__, self.quantity.name))
        return type(self)(self.quantity, self.__doc__, True)


if TYPE_CHECKING:
    # To a type checker each declaration is the property it declares.
    _from_table = property
else:
    _from_table = _TableProperty.declared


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

    def _set_quantity(self, context: str, name: str, values: tuple | list) -> None:
        """A setting of the library's model by name: its grammar and fixed
        ranges judge the values, and with check_errors the error-queue read
        that judges the setting runs under the same session lock."""
        quantity = M.find(name)
        if quantity is None or not quantity.settable:
            raise ArgumentError(L.VI_ERROR_INV_PARAMETER, L.describe(0, L.VI_ERROR_INV_PARAMETER),
                                "%s: no setting %r" % (context, name))
        if len(values) != len(quantity.fields):
            raise ArgumentError(L.VI_ERROR_INV_PARAMETER, L.describe(0, L.VI_ERROR_INV_PARAMETER),
                                "%s takes %d value(s)" % (quantity.name, len(quantity.fields)))
        texts = [M.value_text(quantity, i, v, context) for i, v in enumerate(values)]
        vi = self._session()
        array = (ctypes.c_char_p * max(1, len(texts)))(*texts)
        entries = (L.ErrorEntry * L.MAX_QUEUE_ENTRIES)()
        count = L.ViInt32(0)
        flags = 0 if self.check_errors else L.SET_NO_QUEUE
        status = _lib.KORVEL_SetQuantity(vi, quantity.name.encode("ascii"), len(texts), array, flags, entries,
                                         L.MAX_QUEUE_ENTRIES, ctypes.byref(count))
        if status == L.KORVEL_ERROR_INSTRUMENT:
            raise InstrumentError([(e.code, e.text.decode("ascii", "replace")) for e in entries[:count.value]],
                                  context)
        if status < 0:
            raise _failure(vi, status, context)

    @_exclusive
    def set(self, name: str, *values: Any) -> None:
        """Sets a quantity by the name the korvel tool and the MQTT bridge use
        for it ('volt', 'limits', 'volt-limit', ...), with its values as text
        ('12.5') or as Python values; refused and checked as the properties
        are."""
        self._set_quantity(name if isinstance(name, str) else repr(name), name, values)

    @_exclusive
    def get(self, name: str) -> str:
        """Reads a quantity by its name, as `korvel get` prints it."""
        quantity = M.find(name)
        if quantity is None or not quantity.flags & L.QUANTITY_READABLE:
            raise ArgumentError(L.VI_ERROR_INV_PARAMETER, L.describe(0, L.VI_ERROR_INV_PARAMETER),
                                "no reading %r" % (name,))
        text = ctypes.create_string_buffer(8192)
        self._call(quantity.name, _lib.KORVEL_GetQuantity, quantity.name.encode("ascii"), text, len(text), None, 0,
                   None)
        return text.value.decode("ascii", "replace")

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
    def revisions(self) -> tuple[str, str]:
        """(driver revision, firmware revision)."""
        # Written out: the table's reading joins the two texts into one line.
        driver, firmware = ctypes.create_string_buffer(257), ctypes.create_string_buffer(257)
        self._call("revisions", _lib.KORVEL_revisionQuery, driver, firmware)
        return _text(driver), _text(firmware).strip()

    @_exclusive
    def errors(self) -> list[tuple[int, str]]:
        """Reads the error queue until it is empty; (number, text) entries,
        oldest first, or [] when there were none."""
        entries = (L.ErrorEntry * L.MAX_QUEUE_ENTRIES)()
        count = L.ViInt32(0)
        self._call("reading the error queue", _lib.KORVEL_ReadErrorQueue, entries, L.MAX_QUEUE_ENTRIES,
                   ctypes.byref(count))
        return [(e.code, e.text.decode("ascii", "replace")) for e in entries[:count.value]]

    @_exclusive
    def reset(self) -> None:
        """'*RST': the supply's reset state."""
        self._set_quantity("reset", "reset", ())

    @_exclusive
    def clear(self) -> None:
        """'*CLS': clears the status registers and the error queue."""
        self._call("clear", _lib.KORVEL_clear)

    def _reading(self, quantity: M.Quantity, context: str) -> Any:
        """A quantity read through the library's table, as the Python value
        its fields' kinds make: one value, or a tuple of them."""
        fields = quantity.fields
        numbers = (L.ViReal64 * max(1, len(fields)))()
        count = L.ViInt32(0)
        wants_text = any(field.kind in (L.KIND_TEXT, L.KIND_REGISTER) for field in fields)
        text = ctypes.create_string_buffer(8192) if wants_text else None
        self._call(context, _lib.KORVEL_GetQuantity, quantity.name.encode("ascii"), text, len(text) if text else 0,
                   numbers, len(numbers), ctypes.byref(count))
        shown = text.value.decode("ascii", "replace") if text is not None else ""
        remaining = iter(numbers[:count.value])
        values = tuple(_reading_value(field, remaining, shown) for field in fields)
        return values if len(values) > 1 else values[0]

    # -- readings and settings of the library's table -----------------------
    # Each declaration below names a quantity of the library's table by its
    # Python name (the table's ``attribute``) and gives its types and
    # docstring; what it reads and sets, and how, comes from the table
    # (_TableProperty). A declaration the table disagrees with, or a
    # quantity of the table with none, fails the import.

    @_from_table
    def identity(self) -> str:
        """The supply's identification ('*IDN?')."""

    @_from_table
    def voltage(self) -> float:
        """Programmed voltage in volts."""

    @voltage.setter
    def voltage(self, volts: float) -> None: ...

    @_from_table
    def current(self) -> float:
        """Programmed current in amperes."""

    @current.setter
    def current(self, amps: float) -> None: ...

    @_from_table
    def ovp(self) -> float:
        """Over-voltage protection level in volts."""

    @ovp.setter
    def ovp(self, volts: float) -> None: ...

    @_from_table
    def output(self) -> bool:
        """The output switch."""

    # Any non-empty text is true to Python, "off" included: the model's words
    # decide.
    @output.setter
    def output(self, on: bool | int | str) -> None: ...

    @_from_table
    def limits(self) -> tuple[float, float]:
        """Soft limits (volts, amps)."""

    @limits.setter
    def limits(self, volts_amps: tuple[float, float]) -> None: ...

    @_from_table
    def protection_delay(self) -> float:
        """Protection delay, in the supply's unit."""

    @protection_delay.setter
    def protection_delay(self, delay: float) -> None: ...

    @_from_table
    def voltage_averaging(self) -> int:
        """Voltage measurement averaging count."""

    @voltage_averaging.setter
    def voltage_averaging(self, count: int) -> None: ...

    @_from_table
    def current_averaging(self) -> int:
        """Current measurement averaging count."""

    @current_averaging.setter
    def current_averaging(self, count: int) -> None: ...

    @_from_table
    def protection_mode(self) -> str:
        """'normal', 'volt' (foldback on constant current) or 'curr'
        (foldback on constant voltage), as the protection enable register
        holds it."""

    @protection_mode.setter
    def protection_mode(self, mode: str) -> None: ...

    @_from_table
    def power_on(self) -> tuple[float, float, float]:
        """Power-on settings (volts, amps, ovp volts)."""

    @power_on.setter
    def power_on(self, settings: tuple[float, float, float]) -> None: ...

    # The driver refuses ';' and control characters, this package a NUL and
    # characters beyond ASCII (ArgumentError).
    @_from_table
    def description(self) -> str:
        """The supply's network description."""

    @description.setter
    def description(self, text: str) -> None: ...

    @_from_table
    def measured_voltage(self) -> float:
        """Measured output voltage in volts."""

    @_from_table
    def measured_current(self) -> float:
        """Measured output current in amperes."""

    @_from_table
    def mode(self) -> str:
        """Regulation: 'CV' or 'CC'."""

    @_from_table
    def ratings(self) -> tuple[float, float]:
        """Rated (volts, amps) of the model."""

    @_from_table
    def status_byte(self) -> Register: ...

    @_from_table
    def standard_event(self) -> Register:
        """Standard event status register (reading clears it)."""

    @_from_table
    def protection_event(self) -> Register:
        """Protection event register (reading clears it)."""

    @_from_table
    def protection_condition(self) -> Register: ...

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
        self._set_quantity("triggered voltage", "trig-volt", (volts,))

    @_exclusive
    def preset_current(self, amps: float) -> None:
        """The current the next trigger('curr') or trigger('both') applies."""
        self._set_quantity("triggered current", "trig-curr", (amps,))

    @_exclusive
    def trigger(self, kind: str = "both") -> None:
        """Fires a software trigger: 'volt', 'curr', 'both' or 'ramp'."""
        # A word that is no trigger kind is the package's own refusal, as
        # for every argument of a method of its own.
        kind = M.word(kind, M.QUANTITIES["trigger"].fields[0], L.VI_ERROR_INV_PARAMETER, "trigger")
        self._set_quantity("trigger", "trigger", (kind,))

    @_exclusive
    def abort(self) -> None:
        """Aborts pending triggers."""
        self._set_quantity("abort", "abort", ())


def _check_against_the_model() -> None:
    """Every quantity the library's table gives a Python name is a property
    here, settable exactly when the table says so: a library and a package
    that disagree fail at import, not at the first call."""
    for quantity in M.QUANTITIES.values():
        if not quantity.attribute:
            continue
        prop = getattr(Supply, quantity.attribute, None)
        if not isinstance(prop, property) or (prop.fset is not None) != quantity.settable:
            raise ImportError("korvel: Supply.%s does not match the library's quantity %r"
                              % (quantity.attribute, quantity.name))


_check_against_the_model()

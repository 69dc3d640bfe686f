"""Finds libkorvel and declares the C functions the package calls.

The library is looked for, in order: the file named by the environment
variable KORVEL_LIBRARY (a build tree, for instance), the library installed
with this package, the system's library search (ldconfig), the standard
soname.
"""
from __future__ import annotations

import ctypes
import os

ViSession = ctypes.c_uint32
ViStatus = ctypes.c_int32
ViReal64 = ctypes.c_double
ViInt16 = ctypes.c_int16
ViInt32 = ctypes.c_int32
ViUInt8 = ctypes.c_uint8
ViUInt16 = ctypes.c_uint16
ViBoolean = ctypes.c_uint16
ViAttr = ctypes.c_uint32
ViAttrState = ctypes.c_uint64
ViString = ctypes.c_char_p

SONAME = "libkorvel.so.1"

# Status codes the package gives itself; what a status means comes from the
# library (KORVEL_StatusClass).
VI_SUCCESS = 0
VI_ERROR_INV_RSRC_NAME = -1073807342  # 0xBFFF0012
VI_ERROR_INV_PARAMETER = -1073807240  # 0xBFFF0078
VI_ERROR_PARAMETER1 = -1074003967     # 0xBFFC0001
KORVEL_ERROR_INSTRUMENT = -1074001916  # 0xBFFC0804

# The supply model's constants, as korvel_model.h defines them.
KIND_REAL, KIND_INTEGER, KIND_SWITCH, KIND_WORD, KIND_TEXT, KIND_NONE, KIND_REGISTER, KIND_ERRORS = range(8)
CLASS_SUCCESS, CLASS_ARGUMENT, CLASS_INSTRUMENT, CLASS_TIMEOUT, CLASS_LINK_LOST, CLASS_ABORTED, CLASS_OTHER = range(7)
QUANTITY_SETTABLE = 0x1
QUANTITY_READABLE = 0x2
SET_NO_QUEUE = 0x1
MAX_QUEUE_ENTRIES = 64  # KORVEL_MAX_QUEUE_ENTRIES: as many as the library reads from the queue
VI_ATTR_TMO_VALUE = 0x3FFF001A
VI_EXCLUSIVE_LOCK = 1
LOCK_TIMEOUT_MS = 7000  # as long as the driver waits for its own lock


class Field(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("label", ctypes.c_char_p), ("kind", ctypes.c_int32),
                ("unit", ctypes.c_char_p), ("range", ctypes.c_int32), ("min", ctypes.c_double),
                ("max", ctypes.c_double), ("words", ctypes.c_char_p), ("wordAliases", ctypes.c_char_p)]


class Quantity(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("aliases", ctypes.c_char_p), ("title", ctypes.c_char_p),
                ("help", ctypes.c_char_p), ("attribute", ctypes.c_char_p), ("flags", ctypes.c_int32),
                ("fieldCount", ctypes.c_int32), ("fields", ctypes.POINTER(Field))]


class ErrorEntry(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("text", ctypes.c_char * 256)]


def _installed_path() -> str | None:
    try:
        from . import _installed  # written by cmake --install
    except ImportError:
        return None
    return _installed.LIBRARY if os.path.exists(_installed.LIBRARY) else None


def _candidates():
    named = os.environ.get("KORVEL_LIBRARY")
    if named:
        # An explicit choice: no silent fallback to some other copy.
        yield named
        return
    installed = _installed_path()
    if installed:
        yield installed
    # Imported only here: it costs more start-up than the rest of the
    # package, and a library named or installed with us makes it unneeded.
    import ctypes.util
    found = ctypes.util.find_library("korvel")
    if found:
        yield found
    yield SONAME


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("libkorvel could not be loaded (set KORVEL_LIBRARY to its path): " + "; ".join(errors))


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    P = ctypes.POINTER
    signatures = {
        "KORVEL_init": [ViString, ViBoolean, ViBoolean, P(ViSession)],
        "KORVEL_close": [ViSession],
        "KORVEL_errorMessage": [ViSession, ViStatus, ctypes.c_char_p],
        "KORVEL_clear": [ViSession],
        "KORVEL_revisionQuery": [ViSession, ctypes.c_char_p, ctypes.c_char_p],
        "KORVEL_GenerateDCVolt": [ViSession, ViReal64],
        "KORVEL_GenerateDCCurr": [ViSession, ViReal64],
        "KORVEL_GenerateDCVRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_GenerateDCCRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_ConfigDCVRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_ConfigDCCRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_SendLine": [ViSession, ViString],
        "KORVEL_LineQuery": [ViSession, ViString, ViInt32, ctypes.c_char_p],
        # From the I/O library libkorvel is linked with: the reply timeout,
        # and the session lock that keeps a command and its error check
        # together.
        "viSetAttribute": [ViSession, ViAttr, ViAttrState],
        "viLock": [ViSession, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p],
        "viUnlock": [ViSession],
    }
    model = {
        "KORVEL_StatusClass": ([ViStatus], ctypes.c_int32),
        "KORVEL_QuantityCount": ([], ctypes.c_int32),
        "KORVEL_QuantityAt": ([ctypes.c_int32], P(Quantity)),
        "KORVEL_FindQuantity": ([ViString], P(Quantity)),
        "KORVEL_ValueStatus": ([P(Quantity), ctypes.c_int32], ViStatus),
        "KORVEL_ParseReal": ([ViString, P(ViReal64)], ViStatus),
        "KORVEL_ParseSwitch": ([ViString, P(ViBoolean)], ViStatus),
        "KORVEL_ParseWord": ([P(Field), ViString, P(ViInt32)], ViStatus),
        "KORVEL_SetQuantity": ([ViSession, ViString, ViInt32, P(ctypes.c_char_p), ViInt32, P(ErrorEntry), ViInt32,
                                P(ViInt32)], ViStatus),
        "KORVEL_GetQuantity": ([ViSession, ViString, ctypes.c_char_p, ViInt32, P(ViReal64), ViInt32, P(ViInt32)],
                               ViStatus),
        "KORVEL_ReadErrorQueue": ([ViSession, P(ErrorEntry), ViInt32, P(ViInt32)], ViStatus),
        "KORVEL_SetOpenFailureHandler": ([ctypes.c_void_p, ctypes.c_void_p], ViStatus),
    }
    for name, arguments in signatures.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = ViStatus
    for name, (arguments, result) in model.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = result
    # A failed open is raised as an exception; the driver's own line on
    # standard error would tell it a second time.
    lib.KORVEL_SetOpenFailureHandler(ctypes.cast(lib.KORVEL_QuietOpenFailure, ctypes.c_void_p), None)
    return lib


library = _declare(_load())


def describe(session: int, status: int) -> str:
    """The driver's text for a status code."""
    text = ctypes.create_string_buffer(256)
    library.KORVEL_errorMessage(session, status, text)
    return text.value.decode("ascii", "replace")

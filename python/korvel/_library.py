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

# Status codes the package tells apart.
VI_SUCCESS = 0
VI_ERROR_TMO = -1073807339            # 0xBFFF0015
VI_ERROR_RSRC_NFOUND = -1073807343    # 0xBFFF0011
VI_ERROR_INV_RSRC_NAME = -1073807342  # 0xBFFF0012
VI_ERROR_CONN_LOST = -1073807194      # 0xBFFF00A6
VI_ERROR_INV_PARAMETER = -1073807240  # 0xBFFF0078
VI_ERROR_PARAMETER1 = -1074003967     # 0xBFFC0001
VI_ERROR_PARAMETER8 = -1074003960     # 0xBFFC0008
VI_ATTR_TMO_VALUE = 0x3FFF001A
VI_EXCLUSIVE_LOCK = 1
LOCK_TIMEOUT_MS = 7000  # as long as the driver waits for its own lock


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
        "KORVEL_reset": [ViSession],
        "KORVEL_clear": [ViSession],
        "KORVEL_errorQuery": [ViSession, P(ViInt32), ctypes.c_char_p],
        "KORVEL_revisionQuery": [ViSession, ctypes.c_char_p, ctypes.c_char_p],
        "KORVEL_idQuery": [ViSession, ctypes.c_char_p],
        "KORVEL_GenerateDCVolt": [ViSession, ViReal64],
        "KORVEL_GenerateDCCurr": [ViSession, ViReal64],
        "KORVEL_OutState": [ViSession, ViBoolean],
        "KORVEL_ConfigOVP": [ViSession, ViReal64],
        "KORVEL_ConfigProtDelay": [ViSession, ViReal64],
        "KORVEL_ConfigVoltAve": [ViSession, ViInt16],
        "KORVEL_ConfigCurrAve": [ViSession, ViInt16],
        "KORVEL_ConfigSoftLimits": [ViSession, ViReal64, ViReal64],
        "KORVEL_MeasureDCVolt": [ViSession, P(ViReal64)],
        "KORVEL_MeasureDCCurr": [ViSession, P(ViReal64)],
        "KORVEL_OutputVoltQuery": [ViSession, P(ViReal64)],
        "KORVEL_OutputCurrQuery": [ViSession, P(ViReal64)],
        "KORVEL_OutputOVPQuery": [ViSession, P(ViReal64)],
        "KORVEL_OutStateQuery": [ViSession, P(ViBoolean)],
        "KORVEL_protDelayQuery": [ViSession, P(ViReal64)],
        "KORVEL_measVoltAveQuery": [ViSession, P(ViInt16)],
        "KORVEL_measCurrAveQuery": [ViSession, P(ViInt16)],
        "KORVEL_SoftLimitsQuery": [ViSession, P(ViReal64), P(ViReal64)],
        "KORVEL_ModelQuery": [ViSession, P(ViReal64), P(ViReal64)],
        "KORVEL_ConfigDCVolt": [ViSession, ViReal64],
        "KORVEL_ConfigDCCurr": [ViSession, ViReal64],
        "KORVEL_GenerateDCVRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_GenerateDCCRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_ConfigDCVRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_ConfigDCCRamp": [ViSession, ViReal64, ViReal64],
        "KORVEL_SendSWTrigger": [ViSession, ViInt16],
        "KORVEL_AbortTrigger": [ViSession],
        "KORVEL_StatusByteQuery": [ViSession, P(ViUInt8), ctypes.c_char_p],
        "KORVEL_StandEventQuery": [ViSession, P(ViUInt8), ctypes.c_char_p],
        "KORVEL_ProtEventQuery": [ViSession, P(ViUInt8), ctypes.c_char_p],
        "KORVEL_ProtEventEnableQuery": [ViSession, P(ViUInt8), ctypes.c_char_p],
        "KORVEL_ProtCondQuery": [ViSession, P(ViUInt8), ctypes.c_char_p],
        "KORVEL_VoltMode": [ViSession, ViBoolean],
        "KORVEL_CurrMode": [ViSession, ViBoolean],
        "KORVEL_NormalMode": [ViSession],
        "KORVEL_ModeQuery": [ViSession, P(ViInt16)],
        "KORVEL_ConfigPowerOn": [ViSession, ViReal64, ViReal64, ViReal64],
        "KORVEL_PowerOnQuery": [ViSession, P(ViReal64), P(ViReal64), P(ViReal64)],
        "KORVEL_ConfigDesc": [ViSession, ViString, ViString],
        "KORVEL_DescQuery": [ViSession, ViString, ctypes.c_char_p],
        "KORVEL_SendLine": [ViSession, ViString],
        "KORVEL_LineQuery": [ViSession, ViString, ViInt32, ctypes.c_char_p],
        # From the I/O library libkorvel is linked with: the reply timeout,
        # and the session lock that keeps a command and its error check
        # together.
        "viSetAttribute": [ViSession, ViAttr, ViAttrState],
        "viLock": [ViSession, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p],
        "viUnlock": [ViSession],
    }
    for name, arguments in signatures.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = ViStatus
    return lib


library = _declare(_load())


def describe(session: int, status: int) -> str:
    """The driver's text for a status code."""
    text = ctypes.create_string_buffer(256)
    library.KORVEL_errorMessage(session, status, text)
    return text.value.decode("ascii", "replace")

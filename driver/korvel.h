/* KORVEL: driver for the QRV programmable DC power supply.
 *
 * Every function takes the session opened by KORVEL_init, exchanges SCPI
 * lines with the supply under an exclusive lock on that session and returns
 * a status code: 0 success, negative an error, positive a completion code or
 * warning (success). Results go to the output parameters, written only after
 * a successful read unless a function says otherwise.
 *
 * A real argument that is NaN or infinite is refused with the
 * VI_ERROR_PARAMETERn of its position, and nothing is sent. A command cut off
 * part-way by a write timeout leaves the supply holding half a line: every
 * later call on that session that would send a line fails with VI_ERROR_IO
 * and sends nothing, instead of gluing its line onto the broken one; close
 * the session and open it again. */
#ifndef KORVEL_H
#define KORVEL_H

#include "kvisa.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KORVEL_API __attribute__((visibility("default")))
#else
#define KORVEL_API
#endif

/* Driver status codes (the I/O layer's own codes are passed on unchanged). */
#define VI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFC0101)
#define VI_WARN_NSUP_RESET ((ViStatus)0x3FFC0102)
#define VI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFC0103)
#define VI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFC0104)
#define VI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFC0105)
#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001)
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002)
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003)
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004)
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005)
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006)
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007)
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008)
#define VI_ERROR_FAIL_ID_QUERY ((ViStatus)0xBFFC0011)
#define VI_ERROR_INV_RESPONSE ((ViStatus)0xBFFC0012)
#define KORVEL_ERROR_FILE_OPEN ((ViStatus)0xBFFC0800)
#define KORVEL_ERROR_FILE_WRITE ((ViStatus)0xBFFC0801)
#define KORVEL_ERROR_INTERPRETING ((ViStatus)0xBFFC0803)

/* ---- Session, transactions, common utilities ---- */
KORVEL_API ViStatus KORVEL_init(ViConstRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi);
KORVEL_API ViStatus KORVEL_close(ViSession vi);
KORVEL_API ViStatus KORVEL_initCleanUp(ViSession rmSession, ViSession* vi, ViStatus status);
KORVEL_API ViStatus KORVEL_errorMessage(ViSession vi, ViStatus statusCode, ViChar message[]);
KORVEL_API ViStatus KORVEL_reset(ViSession vi);
KORVEL_API ViStatus KORVEL_clear(ViSession vi);
KORVEL_API ViStatus KORVEL_errorQuery(ViSession vi, ViInt32* errorCode, ViChar errorMessage[]);
KORVEL_API ViStatus KORVEL_revisionQuery(ViSession vi, ViChar driverRevision[], ViChar firmwareRevision[]);
KORVEL_API ViStatus KORVEL_idQuery(ViSession vi, ViChar identification[]);
KORVEL_API ViStatus KORVEL_ConfigTerm(ViSession vi, ViConstString headerSuffix, ViInt32 terminator);
KORVEL_API ViStatus KORVEL_TermQuery(ViSession vi, ViConstString headerSuffix, ViInt32* terminator);
/* One line of the caller's own, with the session's terminator, under the
 * session's lock. A line with ';' or a control character, or an empty one, is
 * refused with VI_ERROR_PARAMETER2 and nothing is sent. KORVEL_LineQuery
 * reads the reply (at most 256 bytes from the supply) into `reply`, cut to
 * replySize - 1 characters, without its line end. */
KORVEL_API ViStatus KORVEL_SendLine(ViSession vi, ViConstString line);
KORVEL_API ViStatus KORVEL_LineQuery(ViSession vi, ViConstString line, ViInt32 replySize, ViChar reply[]);
/* One line (under 256 bytes) about GPIB board `board` for the operator: the
 * adapter and where its setting came from ("prologix:/dev/ttyUSB0 (from
 * KORVEL_GPIB0)") with VI_SUCCESS, or why the board cannot be used and how to
 * configure it, with the status opening it would fail with. */
KORVEL_API ViStatus KORVEL_GpibBoardInfo(ViInt16 board, ViChar info[256]);
/* A reading through a query line of the caller's own, refused as
 * KORVEL_LineQuery refuses. Unlike the named query functions, which convert
 * a reply holding no number to 0.0, it sets `value` only when the reply is
 * exactly one finite number and its line end; any other reply (empty, bytes
 * that are no number, "12.5abc", NaN, an infinity) gives
 * VI_ERROR_INV_RESPONSE and leaves `value` alone. */
KORVEL_API ViStatus KORVEL_ReadingQuery(ViSession vi, ViConstString line, ViReal64* value);

KORVEL_API ViBoolean KORVEL_invalidViBooleanRange(ViBoolean value);
KORVEL_API ViBoolean KORVEL_invalidViInt16Range(ViInt16 value, ViInt16 min, ViInt16 max);
KORVEL_API ViBoolean KORVEL_invalidViInt32Range(ViInt32 value, ViInt32 min, ViInt32 max);
KORVEL_API ViBoolean KORVEL_invalidViUInt8Range(ViUInt8 value, ViUInt8 min, ViUInt8 max);
KORVEL_API ViBoolean KORVEL_invalidViUInt16Range(ViUInt16 value, ViUInt16 min, ViUInt16 max);
KORVEL_API ViBoolean KORVEL_invalidViUInt32Range(ViUInt32 value, ViUInt32 min, ViUInt32 max);
KORVEL_API ViBoolean KORVEL_invalidViReal32Range(ViReal32 value, ViReal32 min, ViReal32 max);
KORVEL_API ViBoolean KORVEL_invalidViReal64Range(ViReal64 value, ViReal64 min, ViReal64 max);

/* The link kind the last KORVEL_init recorded: 0 none yet, 1 GPIB, 2 serial,
 * 3 LAN socket. Informational: each session's command lines end as its own
 * link asks ("\r" appended on a LAN socket), whatever was opened since. */
KORVEL_API ViInt16 KORVEL_linkType(void);

/* ---- Source settings and readback ---- */
KORVEL_API ViStatus KORVEL_GenerateDCVolt(ViSession vi, ViReal64 voltage);
KORVEL_API ViStatus KORVEL_GenerateDCCurr(ViSession vi, ViReal64 current);
KORVEL_API ViStatus KORVEL_OutState(ViSession vi, ViBoolean state);
KORVEL_API ViStatus KORVEL_ConfigOVP(ViSession vi, ViReal64 level);
KORVEL_API ViStatus KORVEL_ConfigFoldback(ViSession vi, ViInt16 mode);
KORVEL_API ViStatus KORVEL_ConfigProtDelay(ViSession vi, ViReal64 delay);
KORVEL_API ViStatus KORVEL_ConfigVoltAve(ViSession vi, ViInt16 count);
KORVEL_API ViStatus KORVEL_ConfigCurrAve(ViSession vi, ViInt16 count);
KORVEL_API ViStatus KORVEL_ConfigSoftLimits(ViSession vi, ViReal64 voltageLimit, ViReal64 currentLimit);
KORVEL_API ViStatus KORVEL_MeasureDCVolt(ViSession vi, ViReal64* voltage);
KORVEL_API ViStatus KORVEL_MeasureDCCurr(ViSession vi, ViReal64* current);
KORVEL_API ViStatus KORVEL_OutputVoltQuery(ViSession vi, ViReal64* voltage);
KORVEL_API ViStatus KORVEL_OutputCurrQuery(ViSession vi, ViReal64* current);
KORVEL_API ViStatus KORVEL_OutputOVPQuery(ViSession vi, ViReal64* level);
KORVEL_API ViStatus KORVEL_OutStateQuery(ViSession vi, ViBoolean* state);
KORVEL_API ViStatus KORVEL_protDelayQuery(ViSession vi, ViReal64* delay);
KORVEL_API ViStatus KORVEL_measVoltAveQuery(ViSession vi, ViInt16* count);
KORVEL_API ViStatus KORVEL_measCurrAveQuery(ViSession vi, ViInt16* count);
KORVEL_API ViStatus KORVEL_SoftLimitsQuery(ViSession vi, ViReal64* voltageLimit, ViReal64* currentLimit);
KORVEL_API ViStatus KORVEL_ModelQuery(ViSession vi, ViReal64* ratedVoltage, ViReal64* ratedCurrent);

/* ---- Triggered settings, ramps and triggers ---- */
KORVEL_API ViStatus KORVEL_ConfigDCVolt(ViSession vi, ViReal64 triggeredVoltage);
KORVEL_API ViStatus KORVEL_ConfigDCCurr(ViSession vi, ViReal64 triggeredCurrent);
KORVEL_API ViStatus KORVEL_GenerateDCVRamp(ViSession vi, ViReal64 targetVoltage, ViReal64 rampTime);
KORVEL_API ViStatus KORVEL_GenerateDCCRamp(ViSession vi, ViReal64 targetCurrent, ViReal64 rampTime);
KORVEL_API ViStatus KORVEL_ConfigDCVRamp(ViSession vi, ViReal64 targetVoltage, ViReal64 rampTime);
KORVEL_API ViStatus KORVEL_ConfigDCCRamp(ViSession vi, ViReal64 targetCurrent, ViReal64 rampTime);
KORVEL_API ViStatus KORVEL_SendSWTrigger(ViSession vi, ViInt16 triggerType);
KORVEL_API ViStatus KORVEL_AbortTrigger(ViSession vi);

/* ---- Status registers and operating mode ----
 * Register texts need a buffer of at least 115 characters. */
KORVEL_API ViStatus KORVEL_StatusByteQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_ServiceReqEnableQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_StandEventQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_StandEventEnableQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_ProtEventQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_ProtEventEnableQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_ProtCondQuery(ViSession vi, ViUInt8* value, ViChar text[]);
KORVEL_API ViStatus KORVEL_ConfigProtEventEnable(ViSession vi, ViUInt8 mask);
KORVEL_API ViStatus KORVEL_ConfigStandEventEnable(ViSession vi, ViUInt8 mask);
KORVEL_API ViStatus KORVEL_ConfigSerReqEnable(ViSession vi, ViUInt8 mask);
KORVEL_API ViStatus KORVEL_VoltMode(ViSession vi, ViBoolean serviceRequest);
KORVEL_API ViStatus KORVEL_CurrMode(ViSession vi, ViBoolean serviceRequest);
KORVEL_API ViStatus KORVEL_NormalMode(ViSession vi);
KORVEL_API ViStatus KORVEL_ModeQuery(ViSession vi, ViInt16* regulationMode);

/* ---- Power-on settings and calibration dates ---- */
KORVEL_API ViStatus KORVEL_ConfigPowerOn(ViSession vi, ViReal64 voltage, ViReal64 current, ViReal64 ovpLevel);
KORVEL_API ViStatus KORVEL_PowerOnQuery(ViSession vi, ViReal64* voltage, ViReal64* current, ViReal64* ovpLevel);
KORVEL_API ViStatus KORVEL_ConfigLastCalDate(ViSession vi, ViConstString headerSuffix, ViReal64 field1, ViReal64 field2,
                                             ViReal64 field3);
KORVEL_API ViStatus KORVEL_LastCalDateQuery(ViSession vi, ViConstString headerSuffix, ViChar reply[]);
KORVEL_API ViStatus KORVEL_ConfigNextCalDate(ViSession vi, ViConstString headerSuffix, ViReal64 field1, ViReal64 field2,
                                             ViReal64 field3);
KORVEL_API ViStatus KORVEL_NextCalDateQuery(ViSession vi, ViConstString headerSuffix, ViChar reply[]);

/* The calibration access code that KORVEL_ConfigPowerOn sends to unlock the
 * supply's calibration memory. Default "3091"; the environment variable
 * KORVEL_CAL_CODE replaces the default when set; this call replaces both.
 * Accepts 1 to 32 printable characters without a quotation mark, else
 * returns VI_ERROR_PARAMETER1 and keeps the previous code. NULL restores the
 * default (or the environment's code). The code is never logged. */
KORVEL_API ViStatus KORVEL_SetCalAccessCode(ViConstString code);

/* ---- Traffic trace ----
 * Every line the driver sends and every reply it reads (or fails to read)
 * can be handed to a callback as it happens, for tools that show or keep the
 * instrument traffic. With the environment variable KORVEL_TRACE set to a
 * path when the library loads, the records are also appended to that file,
 * one text line each (the form of KORVEL_FormatTraceRecord). With neither,
 * tracing costs one relaxed atomic load per line.
 *
 * The argument of a calibration unlock line (the access code) is replaced by
 * "****" in every record, whoever sent the line. */
#define KORVEL_TRACE_SENT 0
#define KORVEL_TRACE_RECEIVED 1

#define KORVEL_TRACE_OK 0      /* status non-negative */
#define KORVEL_TRACE_TIMEOUT 1 /* VI_ERROR_TMO */
#define KORVEL_TRACE_LOST 2    /* VI_ERROR_CONN_LOST: the link went away */
#define KORVEL_TRACE_ERROR 3   /* any other negative status */

typedef struct KORVEL_TraceRecord {
    ViInt64 monotonicNs; /* CLOCK_MONOTONIC, for ordering and intervals */
    ViInt64 wallUs;      /* wall clock, microseconds since 1970-01-01 UTC */
    ViSession session;
    ViInt32 direction;   /* KORVEL_TRACE_SENT or KORVEL_TRACE_RECEIVED */
    ViStatus status;     /* of the write or the read */
    ViInt32 outcome;     /* KORVEL_TRACE_OK ... KORVEL_TRACE_ERROR */
    const ViChar* bytes; /* the bytes as on the wire (masked), not NUL-ended */
    ViUInt32 length;     /* a failed read's record holds what did arrive */
} KORVEL_TraceRecord;

/* Called on the thread that made the exchange, possibly several threads at
 * once; the record and its bytes live only for the call. The callback must
 * return quickly and must call no KORVEL_ function but
 * KORVEL_FormatTraceRecord (it runs inside the
 * driver, holding the session's lock). */
typedef void (*KORVEL_TraceCallback)(const KORVEL_TraceRecord* record, void* userData);

/* Installs the callback (NULL removes it). Once the call returns no record
 * reaches the callback that was installed before, so its userData may be
 * freed. */
KORVEL_API ViStatus KORVEL_SetTraceCallback(KORVEL_TraceCallback callback, void* userData);

/* One record as text without a line end, e.g.
 * '2026-12-15T11:20:01.123456Z 1234.567890123 > 1 "MEAS:VOLT?\n" OK'
 * (">" sent, "<" received; bytes outside printable ASCII, '"' and '\' as
 * C escapes; a failed exchange ends with its outcome and status in hex).
 * Cut to textSize - 1 characters. Returns VI_ERROR_PARAMETER1 or 2 for a
 * NULL record or buffer (or textSize 0). */
KORVEL_API ViStatus KORVEL_FormatTraceRecord(const KORVEL_TraceRecord* record, ViChar text[], ViUInt32 textSize);

/* ---- Network and serial-link configuration ---- */
KORVEL_API ViStatus KORVEL_ConfigIp(ViSession vi, ViConstString headerSuffix, ViConstString address);
KORVEL_API ViStatus KORVEL_ConfigMask(ViSession vi, ViConstString headerSuffix, ViConstString mask);
KORVEL_API ViStatus KORVEL_ConfigGate(ViSession vi, ViConstString headerSuffix, ViConstString gateway);
KORVEL_API ViStatus KORVEL_ConfigDNS(ViSession vi, ViConstString headerSuffix, ViConstString server);
KORVEL_API ViStatus KORVEL_ConfigHost(ViSession vi, ViConstString headerSuffix, ViConstString hostName);
KORVEL_API ViStatus KORVEL_ConfigDesc(ViSession vi, ViConstString headerSuffix, ViConstString description);
KORVEL_API ViStatus KORVEL_ConfigPort(ViSession vi, ViConstString headerSuffix, ViInt32 port);
KORVEL_API ViStatus KORVEL_ConfigSlaveBaud(ViSession vi, ViConstString headerSuffix, ViReal64 baud);
KORVEL_API ViStatus KORVEL_ConfigAutoIP(ViSession vi, ViConstString headerSuffix, ViUInt16 setting);
KORVEL_API ViStatus KORVEL_ConfigDHCPMode(ViSession vi, ViConstString headerSuffix, ViUInt16 mode);
KORVEL_API ViStatus KORVEL_ConfigLANLED(ViSession vi, ViConstString headerSuffix, ViBoolean blink);
KORVEL_API ViStatus KORVEL_IpQuery(ViSession vi, ViConstString headerSuffix, ViChar address[]);
KORVEL_API ViStatus KORVEL_MaskQuery(ViSession vi, ViConstString headerSuffix, ViChar mask[]);
KORVEL_API ViStatus KORVEL_GateQuery(ViSession vi, ViConstString headerSuffix, ViChar gateway[]);
KORVEL_API ViStatus KORVEL_DNSQuery(ViSession vi, ViConstString headerSuffix, ViChar server[]);
KORVEL_API ViStatus KORVEL_HostQuery(ViSession vi, ViConstString headerSuffix, ViChar hostName[]);
KORVEL_API ViStatus KORVEL_DescQuery(ViSession vi, ViConstString headerSuffix, ViChar description[]);
KORVEL_API ViStatus KORVEL_MACQuery(ViSession vi, ViConstString headerSuffix, ViChar mac[]);
KORVEL_API ViStatus KORVEL_PortQuery(ViSession vi, ViConstString headerSuffix, ViInt32* port);
KORVEL_API ViStatus KORVEL_SlaveBaudQuery(ViSession vi, ViConstString headerSuffix, ViReal64* baud);
KORVEL_API ViStatus KORVEL_AutoIPQuery(ViSession vi, ViConstString headerSuffix, ViUInt16* setting);
KORVEL_API ViStatus KORVEL_DHCPModeQuery(ViSession vi, ViConstString headerSuffix, ViUInt16* mode);
KORVEL_API ViStatus KORVEL_LANLEDQuery(ViSession vi, ViConstString headerSuffix, ViBoolean* state);

#ifdef __cplusplus
}
#endif

/* The supply model: quantities, value grammar, status classes. */
#include "korvel_model.h"

/* Voltage and current profiles run step by step. */
#include "korvel_sequence.h"

#endif

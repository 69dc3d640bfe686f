/* The VISA-style I/O layer: resource manager, sessions, attributes,
 * exclusive locks, raw reads and writes, status descriptions.
 *
 * Links: TCPIP[board]::host::port::SOCKET (raw TCP), ASRLn::INSTR and
 * ASRL<device path>::INSTR (serial, termios), GPIB[board]::addr[::sec]::INSTR
 * (through the Prologix-compatible adapter configured for the board, else the
 * host's GPIB library when the build found one), PRLGX-TCPIP[board]::host
 * [::port]::INTFC and PRLGX-ASRL[board]::device::INTFC (bind an adapter to a
 * board for the process). Names and values follow the published VISA
 * conventions so that code written for VISA reads the same. */
#ifndef KVISA_H
#define KVISA_H

#include "kvisa_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Completion codes and warnings (non-negative). */
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)

/* Errors (negative). */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003A)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009C)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009E)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)

/* Attributes. */
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)  /* out: ViChar[256] */
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001) /* out: ViChar[256], "INSTR" or "SOCKET" */
#define VI_ATTR_MAX_QUEUE_LENGTH ((ViAttr)0x3FFF0005)
#define VI_ATTR_USER_DATA ((ViAttr)0x3FFF0007) /* ViAttrState-sized word */
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)  /* ViUInt8 */
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A) /* ViUInt32, ms */
#define VI_ATTR_IO_PROT ((ViAttr)0x3FFF001C)
#define VI_ATTR_DMA_ALLOW_EN ((ViAttr)0x3FFF001E)
#define VI_ATTR_ASRL_BAUD ((ViAttr)0x3FFF0021)
#define VI_ATTR_ASRL_DATA_BITS ((ViAttr)0x3FFF0022)
#define VI_ATTR_ASRL_PARITY ((ViAttr)0x3FFF0023)
#define VI_ATTR_ASRL_STOP_BITS ((ViAttr)0x3FFF0024)
#define VI_ATTR_ASRL_FLOW_CNTRL ((ViAttr)0x3FFF0025)
#define VI_ATTR_WR_BUF_OPER_MODE ((ViAttr)0x3FFF002D)
#define VI_ATTR_SUPPRESS_END_EN ((ViAttr)0x3FFF0036)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038) /* ViBoolean */
#define VI_ATTR_ASRL_END_IN ((ViAttr)0x3FFF00B3)
#define VI_ATTR_ASRL_END_OUT ((ViAttr)0x3FFF00B4)
#define VI_ATTR_RM_SESSION ((ViAttr)0x3FFF00C4) /* out: ViSession */
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)  /* out: ViUInt16 */
#define VI_ATTR_FILE_APPEND_EN ((ViAttr)0x3FFF0192)
#define VI_ATTR_TCPIP_NODELAY ((ViAttr)0x3FFF019A)
#define VI_ATTR_TCPIP_KEEPALIVE ((ViAttr)0x3FFF019B)

/* Interface types reported by VI_ATTR_INTF_TYPE. */
#define VI_INTF_GPIB 1
#define VI_INTF_ASRL 4
#define VI_INTF_TCPIP 6

/* Serial settings. */
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_TWO 20
#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_END_NONE 0
#define VI_ASRL_END_LAST_BIT 1
#define VI_ASRL_END_TERMCHAR 2

/* Locks and timeouts. */
#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu

/* viFlush masks. */
#define VI_READ_BUF 1
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128

#define VI_FIND_BUFLEN 256

ViStatus viOpenDefaultRM(ViPSession rm);
ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViPSession vi);
ViStatus viClose(ViObject vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value);
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]);
ViStatus viUnlock(ViSession vi);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount);
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount);
/* Discards buffered and already-arrived input (VI_READ_BUF_DISCARD,
 * VI_IO_IN_BUF_DISCARD) without waiting; other masks are accepted and do
 * nothing, since writes are never buffered. */
ViStatus viFlush(ViSession vi, ViUInt16 mask);
/* Ends the read or write in progress on the session at once with
 * VI_ERROR_ABORT; safe to call from any thread while another one waits in
 * viRead or viWrite. A request that finds nothing in progress ends the next
 * read or write of the session that has to wait, so that a caller racing
 * with the start of an exchange cannot miss it. `degree` and `jobId` must be
 * VI_NULL (there are no asynchronous jobs). */
ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);
/* GPIB and VXI-11 (TCPIP INSTR): selected device clear, serial poll (status
 * byte), group execute trigger of the session's device. Other links: viClear
 * discards input; the other two are VI_ERROR_NSUP_OPER. */
ViStatus viClear(ViSession vi);
ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol);
#define VI_TRIG_PROT_DEFAULT 0

/* One line (under 256 bytes, NUL-terminated, cut to `size`) about GPIB board
 * `board`: which adapter it is and where the setting came from, e.g.
 * "prologix:/dev/ttyUSB0 (from KORVEL_GPIB0)", with VI_SUCCESS; or why it
 * cannot be used and how to configure it, with the error status an open would
 * return (VI_ERROR_INV_SETUP for a malformed setting, VI_ERROR_LIBRARY_NFOUND
 * when nothing is configured and there is no GPIB library). */
ViStatus kvGpibBoardInfo(ViUInt16 board, ViChar* text, ViUInt32 size);

#ifdef __cplusplus
}
#endif

#endif

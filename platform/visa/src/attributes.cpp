// Attribute rules: which session kinds know an attribute, what values it
// takes, the type viGetAttribute writes, and when a link must be told.
#include "attributes.h"

#include <cstring>

#include "session.h"

namespace kvisa {
namespace {

// Tests the full 64-bit value, so 0x10000 is refused here, whereas narrowing it to the 16-bit
// ViBoolean first would have turned it into 0.
bool isBool(ViAttrState v) { return v == VI_TRUE || v == VI_FALSE; }

// T decides how many bytes land in the caller's memory, so each call in getAttribute names it
// explicitly: 1 byte for the termination character, 4 for the timeout. The copy through memcpy
// asks no alignment of `out`.
template <typename T>
ViStatus writeOut(void* out, T value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

// Compares before narrowing, since the cast would drop high bits without notice. With a max of
// 0xFF, 0x10A is refused instead of being stored as 0x0A. A refused value leaves the field as it
// was.
template <typename T>
ViStatus store(T& field, ViAttrState value, ViAttrState max) {
    if (value > max) return VI_ERROR_NSUP_ATTR_STATE;
    field = static_cast<T>(value);
    return VI_SUCCESS;
}

ViStatus storeBool(ViBoolean& field, ViAttrState value) {
    if (!isBool(value)) return VI_ERROR_NSUP_ATTR_STATE;
    field = static_cast<ViBoolean>(value);
    return VI_SUCCESS;
}

// A link setting: validated, stored, pushed to the link, and put back as it
// was (on the link too) if the link refuses it, so that what we report is
// what is in force.
template <typename T>
ViStatus storeLinkSetting(Session& s, T& field, ViAttrState value, bool valid) {
    // Judged before the link is looked at, so a bad value gives the same status whether or not the
    // session has a link.
    if (!valid) return VI_ERROR_NSUP_ATTR_STATE;
    if (!s.link) return VI_ERROR_NSUP_ATTR;
    const T before = field;
    field = static_cast<T>(value);
    // The link is handed the whole attribute set, not the one value, so `field` must be a member
    // of s.attrs and must already hold the new value at this point.
    const ViStatus st = s.link->apply(s.attrs);
    // Only negative statuses are errors. A warning or other positive completion code keeps the new
    // value and is passed on to the caller.
    if (st < 0) {
        field = before;
        // The status of this second call is dropped, so the caller sees why the new value was
        // refused.
        s.link->apply(s.attrs);
    }
    return st;
}

// Several link kinds share one interface type: a raw socket and VXI-11 both report TCPIP, and an
// adapter's own session reports GPIB.
ViUInt16 interfaceType(LinkKind k) {
    switch (k) {
        case LinkKind::Tcp:
        case LinkKind::Vxi11: return VI_INTF_TCPIP;
        case LinkKind::Serial: return VI_INTF_ASRL;
        case LinkKind::Gpib:
        case LinkKind::AdapterIntfc: return VI_INTF_GPIB;
    }
    // There is no default case above, so a compiler that checks enum switches can point out a
    // LinkKind added without a type.
    return 0;
}

}  // namespace

// Tests run from the general to the particular: user data is accepted on every session, then
// resource manager sessions are turned away, then the link kind is checked, and the value last. An
// attribute foreign to the link therefore gives VI_ERROR_NSUP_ATTR whatever the value.
ViStatus setAttribute(Session& s, ViAttr attr, ViAttrState value) {
    Attributes& a = s.attrs;
    if (attr == VI_ATTR_USER_DATA) {
        a.userData = value;
        return VI_SUCCESS;
    }
    if (attr == VI_ATTR_RM_SESSION) return VI_ERROR_ATTR_READONLY;
    // A resource manager session stops here, so setting VI_ATTR_RSRC_NAME on it gives
    // VI_ERROR_NSUP_ATTR and not the read-only error that other sessions get.
    if (s.isRm) return VI_ERROR_NSUP_ATTR;

    const bool serial = s.name.kind == LinkKind::Serial;
    const bool tcp = s.name.kind == LinkKind::Tcp;
    switch (attr) {
        case VI_ATTR_RSRC_NAME:
        case VI_ATTR_RSRC_CLASS:
        case VI_ATTR_INTF_TYPE: return VI_ERROR_ATTR_READONLY;
        // The largest value allowed is VI_TMO_INFINITE itself, so waiting for ever can be set like
        // any other timeout.
        case VI_ATTR_TMO_VALUE: return store(a.tmoMs, value, 0xFFFFFFFFu);
        case VI_ATTR_TERMCHAR: return store(a.termchar, value, 0xFF);
        case VI_ATTR_TERMCHAR_EN: return storeBool(a.termcharEn, value);

        case VI_ATTR_MAX_QUEUE_LENGTH: return store(a.maxQueueLength, value, 0xFFFFFFFFu);
        case VI_ATTR_SEND_END_EN: return storeBool(a.sendEndEn, value);
        case VI_ATTR_DMA_ALLOW_EN: return storeBool(a.dmaAllowEn, value);
        case VI_ATTR_FILE_APPEND_EN: return storeBool(a.fileAppendEn, value);
        case VI_ATTR_IO_PROT: return store(a.ioProt, value, 0xFFFF);
        case VI_ATTR_SUPPRESS_END_EN: return storeBool(a.suppressEndEn, value);
        case VI_ATTR_WR_BUF_OPER_MODE: return store(a.wrBufOperMode, value, 0xFFFF);

        case VI_ATTR_TCPIP_NODELAY:
            if (!tcp) return VI_ERROR_NSUP_ATTR;
            return storeLinkSetting(s, a.tcpNodelay, value, isBool(value));
        case VI_ATTR_TCPIP_KEEPALIVE:
            if (!tcp) return VI_ERROR_NSUP_ATTR;
            return storeLinkSetting(s, a.tcpKeepalive, value, isBool(value));

        // The baud rate is checked by the serial link, which knows the rates the
        // system offers.
        case VI_ATTR_ASRL_BAUD:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            // The upper bound protects the cast to 32 bits: 0x100002580 would otherwise be stored
            // as 0x2580, which is 9600 baud.
            return storeLinkSetting(s, a.baud, value, value > 0 && value <= 0xFFFFFFFFu);
        case VI_ATTR_ASRL_DATA_BITS:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            return storeLinkSetting(s, a.dataBits, value, value >= 5 && value <= 8);
        case VI_ATTR_ASRL_PARITY:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            // The parity codes run from 0 to 2 without a gap and the value is unsigned, so one
            // upper bound is enough.
            return storeLinkSetting(s, a.parity, value, value <= VI_ASRL_PAR_EVEN);
        case VI_ATTR_ASRL_STOP_BITS:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            // The codes are 10 and 20 with nothing valid between them, so each is compared by
            // itself; 15 is refused.
            return storeLinkSetting(s, a.stopBits, value, value == VI_ASRL_STOP_ONE || value == VI_ASRL_STOP_TWO);
        case VI_ATTR_ASRL_FLOW_CNTRL:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            return storeLinkSetting(s, a.flow, value, value <= VI_ASRL_FLOW_RTS_CTS);
        // Only "none" and "termination character" are carried out; a last-bit or
        // break end would be accepted and then ignored, so it is refused.
        case VI_ATTR_ASRL_END_IN:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            if (value != VI_ASRL_END_NONE && value != VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
            // Stored without calling apply on the link, unlike the line settings above.
            a.endIn = static_cast<ViUInt16>(value);
            return VI_SUCCESS;
        case VI_ATTR_ASRL_END_OUT:
            if (!serial) return VI_ERROR_NSUP_ATTR;
            if (value != VI_ASRL_END_NONE && value != VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
            a.endOut = static_cast<ViUInt16>(value);
            return VI_SUCCESS;
        default: return VI_ERROR_NSUP_ATTR;
    }
}

// `out` must have room for the type that belongs to the attribute, up to 256 characters for the
// name. When an error is returned, nothing has been written to it.
ViStatus getAttribute(const Session& s, ViAttr attr, void* out) {
    const Attributes& a = s.attrs;
    if (attr == VI_ATTR_USER_DATA) return writeOut<ViAttrState>(out, a.userData);
    if (attr == VI_ATTR_RM_SESSION) return writeOut<ViSession>(out, s.rm);
    if (s.isRm) return VI_ERROR_NSUP_ATTR;

    const bool serial = s.name.kind == LinkKind::Serial;
    const bool tcp = s.name.kind == LinkKind::Tcp;
    switch (attr) {
        case VI_ATTR_RSRC_NAME: {
            // The canonical name is at most 240 characters (rsrc_name.cpp).
            auto* text = static_cast<ViChar*>(out);
            // At most 255 characters plus the terminator, which fills the documented 256-byte
            // buffer exactly.
            const size_t n = s.name.canonical.size() < 255 ? s.name.canonical.size() : 255;
            std::memcpy(text, s.name.canonical.data(), n);
            text[n] = '\0';
            return VI_SUCCESS;
        }
        case VI_ATTR_RSRC_CLASS: {
            const char* rsrcClass = s.name.kind == LinkKind::Tcp ? "SOCKET" : "INSTR";
            // The extra byte copies the terminating NUL, so "SOCKET" writes 7 bytes.
            std::memcpy(out, rsrcClass, std::strlen(rsrcClass) + 1);
            return VI_SUCCESS;
        }
        case VI_ATTR_INTF_TYPE: return writeOut<ViUInt16>(out, interfaceType(s.name.kind));
        case VI_ATTR_TMO_VALUE: return writeOut<ViUInt32>(out, a.tmoMs);
        case VI_ATTR_TERMCHAR: return writeOut<ViUInt8>(out, a.termchar);
        case VI_ATTR_TERMCHAR_EN: return writeOut<ViBoolean>(out, a.termcharEn);
        case VI_ATTR_MAX_QUEUE_LENGTH: return writeOut<ViUInt32>(out, a.maxQueueLength);
        case VI_ATTR_SEND_END_EN: return writeOut<ViBoolean>(out, a.sendEndEn);
        case VI_ATTR_DMA_ALLOW_EN: return writeOut<ViBoolean>(out, a.dmaAllowEn);
        case VI_ATTR_FILE_APPEND_EN: return writeOut<ViBoolean>(out, a.fileAppendEn);
        case VI_ATTR_IO_PROT: return writeOut<ViUInt16>(out, a.ioProt);
        case VI_ATTR_SUPPRESS_END_EN: return writeOut<ViBoolean>(out, a.suppressEndEn);
        case VI_ATTR_WR_BUF_OPER_MODE: return writeOut<ViUInt16>(out, a.wrBufOperMode);
        // The link kind is tested on reading too; otherwise a TCP session would report the default
        // 9600 baud as if it had a serial line.
        case VI_ATTR_TCPIP_NODELAY: return tcp ? writeOut<ViBoolean>(out, a.tcpNodelay) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_TCPIP_KEEPALIVE: return tcp ? writeOut<ViBoolean>(out, a.tcpKeepalive) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_BAUD: return serial ? writeOut<ViUInt32>(out, a.baud) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_DATA_BITS: return serial ? writeOut<ViUInt16>(out, a.dataBits) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_PARITY: return serial ? writeOut<ViUInt16>(out, a.parity) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_STOP_BITS: return serial ? writeOut<ViUInt16>(out, a.stopBits) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_FLOW_CNTRL: return serial ? writeOut<ViUInt16>(out, a.flow) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_END_IN: return serial ? writeOut<ViUInt16>(out, a.endIn) : VI_ERROR_NSUP_ATTR;
        case VI_ATTR_ASRL_END_OUT: return serial ? writeOut<ViUInt16>(out, a.endOut) : VI_ERROR_NSUP_ATTR;
        default: return VI_ERROR_NSUP_ATTR;
    }
}

}  // namespace kvisa

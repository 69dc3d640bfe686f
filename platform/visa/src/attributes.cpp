// Attribute rules: which session kinds know an attribute, what values it
// takes, the type viGetAttribute writes, and when a link must be told.
#include "attributes.h"

#include <cstring>

#include "session.h"

namespace kvisa {
namespace {

bool is_bool(ViAttrState v) { return v == VI_TRUE || v == VI_FALSE; }

template <typename T>
ViStatus write_out(void* out, T value) {
  std::memcpy(out, &value, sizeof value);
  return VI_SUCCESS;
}

template <typename T>
ViStatus store(T& field, ViAttrState value, ViAttrState max) {
  if (value > max) return VI_ERROR_NSUP_ATTR_STATE;
  field = static_cast<T>(value);
  return VI_SUCCESS;
}

ViStatus store_bool(ViBoolean& field, ViAttrState value) {
  if (!is_bool(value)) return VI_ERROR_NSUP_ATTR_STATE;
  field = static_cast<ViBoolean>(value);
  return VI_SUCCESS;
}

// A link setting: validated, stored, pushed to the link, and put back as it
// was (on the link too) if the link refuses it, so that what we report is
// what is in force.
template <typename T>
ViStatus store_link_setting(Session& s, T& field, ViAttrState value, bool valid) {
  if (!valid) return VI_ERROR_NSUP_ATTR_STATE;
  if (!s.link) return VI_ERROR_NSUP_ATTR;
  const T before = field;
  field = static_cast<T>(value);
  const ViStatus st = s.link->apply(s.attrs);
  if (st < 0) {
    field = before;
    s.link->apply(s.attrs);
  }
  return st;
}

ViUInt16 interface_type(LinkKind k) {
  switch (k) {
    case LinkKind::Tcp:
      return VI_INTF_TCPIP;
    case LinkKind::Serial:
      return VI_INTF_ASRL;
    case LinkKind::Gpib:
      return VI_INTF_GPIB;
  }
  return 0;
}

}  // namespace

ViStatus set_attribute(Session& s, ViAttr attr, ViAttrState value) {
  Attributes& a = s.attrs;
  if (attr == VI_ATTR_USER_DATA) {
    a.user_data = value;
    return VI_SUCCESS;
  }
  if (attr == VI_ATTR_RM_SESSION) return VI_ERROR_ATTR_READONLY;
  if (s.is_rm) return VI_ERROR_NSUP_ATTR;

  const bool serial = s.name.kind == LinkKind::Serial;
  const bool tcp = s.name.kind == LinkKind::Tcp;
  switch (attr) {
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_INTF_TYPE:
      return VI_ERROR_ATTR_READONLY;
    case VI_ATTR_TMO_VALUE:
      return store(a.tmo_ms, value, 0xFFFFFFFFu);
    case VI_ATTR_TERMCHAR:
      return store(a.termchar, value, 0xFF);
    case VI_ATTR_TERMCHAR_EN:
      return store_bool(a.termchar_en, value);

    case VI_ATTR_MAX_QUEUE_LENGTH:
      return store(a.max_queue_length, value, 0xFFFFFFFFu);
    case VI_ATTR_SEND_END_EN:
      return store_bool(a.send_end_en, value);
    case VI_ATTR_DMA_ALLOW_EN:
      return store_bool(a.dma_allow_en, value);
    case VI_ATTR_FILE_APPEND_EN:
      return store_bool(a.file_append_en, value);
    case VI_ATTR_IO_PROT:
      return store(a.io_prot, value, 0xFFFF);
    case VI_ATTR_SUPPRESS_END_EN:
      return store_bool(a.suppress_end_en, value);
    case VI_ATTR_WR_BUF_OPER_MODE:
      return store(a.wr_buf_oper_mode, value, 0xFFFF);

    case VI_ATTR_TCPIP_NODELAY:
      if (!tcp) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.tcp_nodelay, value, is_bool(value));
    case VI_ATTR_TCPIP_KEEPALIVE:
      if (!tcp) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.tcp_keepalive, value, is_bool(value));

    // The baud rate is checked by the serial link, which knows the rates the
    // system offers.
    case VI_ATTR_ASRL_BAUD:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.baud, value, value > 0 && value <= 0xFFFFFFFFu);
    case VI_ATTR_ASRL_DATA_BITS:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.data_bits, value, value >= 5 && value <= 8);
    case VI_ATTR_ASRL_PARITY:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.parity, value, value <= VI_ASRL_PAR_EVEN);
    case VI_ATTR_ASRL_STOP_BITS:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.stop_bits, value,
                                value == VI_ASRL_STOP_ONE || value == VI_ASRL_STOP_TWO);
    case VI_ATTR_ASRL_FLOW_CNTRL:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      return store_link_setting(s, a.flow, value, value <= VI_ASRL_FLOW_RTS_CTS);
    // Only "none" and "termination character" are carried out; a last-bit or
    // break end would be accepted and then ignored, so it is refused.
    case VI_ATTR_ASRL_END_IN:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      if (value != VI_ASRL_END_NONE && value != VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
      a.end_in = static_cast<ViUInt16>(value);
      return VI_SUCCESS;
    case VI_ATTR_ASRL_END_OUT:
      if (!serial) return VI_ERROR_NSUP_ATTR;
      if (value != VI_ASRL_END_NONE && value != VI_ASRL_END_TERMCHAR) return VI_ERROR_NSUP_ATTR_STATE;
      a.end_out = static_cast<ViUInt16>(value);
      return VI_SUCCESS;
    default:
      return VI_ERROR_NSUP_ATTR;
  }
}

ViStatus get_attribute(const Session& s, ViAttr attr, void* out) {
  const Attributes& a = s.attrs;
  if (attr == VI_ATTR_USER_DATA) return write_out<ViAttrState>(out, a.user_data);
  if (attr == VI_ATTR_RM_SESSION) return write_out<ViSession>(out, s.rm);
  if (s.is_rm) return VI_ERROR_NSUP_ATTR;

  const bool serial = s.name.kind == LinkKind::Serial;
  const bool tcp = s.name.kind == LinkKind::Tcp;
  switch (attr) {
    case VI_ATTR_RSRC_NAME: {
      // The canonical name is at most 240 characters (rsrc_name.cpp).
      auto* text = static_cast<ViChar*>(out);
      const size_t n = s.name.canonical.size() < 255 ? s.name.canonical.size() : 255;
      std::memcpy(text, s.name.canonical.data(), n);
      text[n] = '\0';
      return VI_SUCCESS;
    }
    case VI_ATTR_INTF_TYPE:
      return write_out<ViUInt16>(out, interface_type(s.name.kind));
    case VI_ATTR_TMO_VALUE:
      return write_out<ViUInt32>(out, a.tmo_ms);
    case VI_ATTR_TERMCHAR:
      return write_out<ViUInt8>(out, a.termchar);
    case VI_ATTR_TERMCHAR_EN:
      return write_out<ViBoolean>(out, a.termchar_en);
    case VI_ATTR_MAX_QUEUE_LENGTH:
      return write_out<ViUInt32>(out, a.max_queue_length);
    case VI_ATTR_SEND_END_EN:
      return write_out<ViBoolean>(out, a.send_end_en);
    case VI_ATTR_DMA_ALLOW_EN:
      return write_out<ViBoolean>(out, a.dma_allow_en);
    case VI_ATTR_FILE_APPEND_EN:
      return write_out<ViBoolean>(out, a.file_append_en);
    case VI_ATTR_IO_PROT:
      return write_out<ViUInt16>(out, a.io_prot);
    case VI_ATTR_SUPPRESS_END_EN:
      return write_out<ViBoolean>(out, a.suppress_end_en);
    case VI_ATTR_WR_BUF_OPER_MODE:
      return write_out<ViUInt16>(out, a.wr_buf_oper_mode);
    case VI_ATTR_TCPIP_NODELAY:
      return tcp ? write_out<ViBoolean>(out, a.tcp_nodelay) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_TCPIP_KEEPALIVE:
      return tcp ? write_out<ViBoolean>(out, a.tcp_keepalive) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_BAUD:
      return serial ? write_out<ViUInt32>(out, a.baud) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_DATA_BITS:
      return serial ? write_out<ViUInt16>(out, a.data_bits) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_PARITY:
      return serial ? write_out<ViUInt16>(out, a.parity) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_STOP_BITS:
      return serial ? write_out<ViUInt16>(out, a.stop_bits) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_FLOW_CNTRL:
      return serial ? write_out<ViUInt16>(out, a.flow) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_END_IN:
      return serial ? write_out<ViUInt16>(out, a.end_in) : VI_ERROR_NSUP_ATTR;
    case VI_ATTR_ASRL_END_OUT:
      return serial ? write_out<ViUInt16>(out, a.end_out) : VI_ERROR_NSUP_ATTR;
    default:
      return VI_ERROR_NSUP_ATTR;
  }
}

}  // namespace kvisa

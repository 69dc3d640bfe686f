// The attribute values of one session and the rules for getting and setting them.
#ifndef KVISA_ATTRIBUTES_H
#define KVISA_ATTRIBUTES_H

#include "kvisa.h"

namespace kvisa {

struct Session;

// Defaults follow the published VISA defaults.
struct Attributes {
  ViUInt32 tmo_ms = 2000;
  ViUInt8 termchar = '\n';
  ViBoolean termchar_en = VI_FALSE;
  ViAttrState user_data = 0;

  // Serial.
  ViUInt32 baud = 9600;
  ViUInt16 data_bits = 8;
  ViUInt16 parity = VI_ASRL_PAR_NONE;
  ViUInt16 stop_bits = VI_ASRL_STOP_ONE;
  ViUInt16 flow = VI_ASRL_FLOW_NONE;
  ViUInt16 end_in = VI_ASRL_END_TERMCHAR;
  ViUInt16 end_out = VI_ASRL_END_NONE;

  // TCP socket.
  ViBoolean tcp_nodelay = VI_TRUE;
  ViBoolean tcp_keepalive = VI_FALSE;

  // Kept and reported, with no effect on these links.
  ViUInt32 max_queue_length = 50;
  ViBoolean send_end_en = VI_TRUE;
  ViBoolean dma_allow_en = VI_FALSE;
  ViBoolean file_append_en = VI_FALSE;
  ViUInt16 io_prot = 1;
  ViBoolean suppress_end_en = VI_FALSE;
  ViUInt16 wr_buf_oper_mode = 2;
};

ViStatus set_attribute(Session& s, ViAttr attr, ViAttrState value);
ViStatus get_attribute(const Session& s, ViAttr attr, void* out);

}  // namespace kvisa

#endif

// The attribute values of one session and the rules for getting and setting them.
#ifndef KVISA_ATTRIBUTES_H
#define KVISA_ATTRIBUTES_H

#include "kvisa.h"

namespace kvisa {

struct Session;

// Defaults follow the published VISA defaults.
struct Attributes {
    ViUInt32 tmoMs = 2000;
    ViUInt8 termchar = '\n';
    ViBoolean termcharEn = VI_FALSE;
    ViAttrState userData = 0;

    // Serial.
    ViUInt32 baud = 9600;
    ViUInt16 dataBits = 8;
    ViUInt16 parity = VI_ASRL_PAR_NONE;
    ViUInt16 stopBits = VI_ASRL_STOP_ONE;
    ViUInt16 flow = VI_ASRL_FLOW_NONE;
    ViUInt16 endIn = VI_ASRL_END_TERMCHAR;
    ViUInt16 endOut = VI_ASRL_END_NONE;

    // TCP socket.
    ViBoolean tcpNodelay = VI_TRUE;
    ViBoolean tcpKeepalive = VI_FALSE;

    // Kept and reported, with no effect on these links.
    ViUInt32 maxQueueLength = 50;
    ViBoolean sendEndEn = VI_TRUE;
    ViBoolean dmaAllowEn = VI_FALSE;
    ViBoolean fileAppendEn = VI_FALSE;
    ViUInt16 ioProt = 1;
    ViBoolean suppressEndEn = VI_FALSE;
    ViUInt16 wrBufOperMode = 2;
};

ViStatus setAttribute(Session& s, ViAttr attr, ViAttrState value);
ViStatus getAttribute(const Session& s, ViAttr attr, void* out);

}  // namespace kvisa

#endif

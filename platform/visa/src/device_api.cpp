// The instrument operations a message-based link carries: status byte,
// device clear, trigger. Each waits within the session's timeout and can be
// ended by viTerminate like a read.
#include "kvisa.h"
#include "session.h"
#include "session_table.h"

#define KVISA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename Operation>
ViStatus onInstrument(ViSession vi, Operation operation) {
    const auto s = kvisa::SessionTable::instance().find(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (s->isRm) return VI_ERROR_NSUP_OPER;
    const kvisa::Deadline deadline(s->attrs.tmoMs, s->abortFd.get());
    return operation(*s->link, deadline);
}

}  // namespace

KVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    if (status == nullptr) return VI_ERROR_INV_PARAMETER;
    return onInstrument(vi, [status](kvisa::Link& link, const kvisa::Deadline& deadline) {
        return link.readStatusByte(deadline, *status);
    });
}

KVISA_EXPORT ViStatus viClear(ViSession vi) {
    if (const auto s = kvisa::SessionTable::instance().find(vi); s && !s->isRm) s->kept.clear();
    return onInstrument(vi,
                        [](kvisa::Link& link, const kvisa::Deadline& deadline) { return link.clearDevice(deadline); });
}

KVISA_EXPORT ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PARAMETER;
    return onInstrument(
        vi, [](kvisa::Link& link, const kvisa::Deadline& deadline) { return link.assertTrigger(deadline); });
}

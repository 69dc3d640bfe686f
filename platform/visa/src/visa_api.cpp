// The C entry points: argument checks, session look-up, and a hand-off to
// the part of the library that does the work.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "attributes.h"
#include "io_loop.h"
#include "kvisa.h"
#include "session.h"
#include "session_table.h"
#include "status_desc.h"

#define KVISA_EXPORT extern "C" __attribute__((visibility("default")))

using kvisa::Session;
using kvisa::SessionTable;

namespace {

// An instrument session, or null for a bad handle or a resource manager
// (`status` then says which).
std::shared_ptr<Session> instrument(ViSession vi, ViStatus& status) {
    auto s = SessionTable::instance().find(vi);
    if (!s) {
        status = VI_ERROR_INV_OBJECT;
        return nullptr;
    }
    if (s->isRm) {
        status = VI_ERROR_NSUP_OPER;
        return nullptr;
    }
    status = VI_SUCCESS;
    return s;
}

// A read or a write: the caller's count is zero until the transfer says
// otherwise, so a refused call never leaves a stale count behind.
template <typename Buffer, typename Move>
ViStatus transfer(ViSession vi, Buffer buf, ViUInt32 count, ViPUInt32 retCount, Move move) {
    if (retCount != nullptr) *retCount = 0;
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    if (buf == nullptr && count > 0) return VI_ERROR_INV_PARAMETER;
    ViUInt32 moved = 0;
    st = move(*s, buf, count, moved);
    if (retCount != nullptr) *retCount = moved;
    return st;
}

// kvisa's lock across sessions and processes, then, on its first level, the
// instrument's own (which keeps out programs on other hosts), all within one
// timeout. A lock the instrument refuses leaves neither held.
ViStatus lockSession(Session& s, ViUInt32 timeoutMs) {
    const kvisa::Deadline deadline(timeoutMs);
    const ViStatus st = s.lock->lock(timeoutMs);
    if (st < 0 || s.lock->depth() != 1) return st;
    const ViStatus device = s.link->lockDevice(deadline);
    if (device < 0) {
        s.lock->unlock();
        return device == VI_ERROR_TMO ? VI_ERROR_RSRC_LOCKED : device;
    }
    return st;
}

}  // namespace

KVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession rm) {
    if (rm == nullptr) return VI_ERROR_INV_PARAMETER;
    *rm = SessionTable::instance().addRm(std::make_shared<Session>());
    return VI_SUCCESS;
}

KVISA_EXPORT ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViPSession vi) {
    if (vi == nullptr) return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    const auto owner = SessionTable::instance().find(rm);
    if (!owner || !owner->isRm) return VI_ERROR_INV_OBJECT;
    if (mode != VI_NO_LOCK && mode != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_ACC_MODE;

    auto s = std::make_shared<Session>();
    if (const ViStatus st = kvisa::parseResourceName(name, s->name); st < 0) return st;
    s->abortFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s->abortFd.valid()) return VI_ERROR_SYSTEM_ERROR;
    if (const ViStatus st = kvisa::openLink(s->name, s->attrs, s->link); st < 0) return st;
    s->lock = std::make_unique<kvisa::ResourceLock>(s->name.canonical);
    if (mode == VI_EXCLUSIVE_LOCK) {
        if (const ViStatus st = lockSession(*s, openTimeout); st < 0) return st;
    }
    ViSession handle = VI_NULL;
    if (const ViStatus st = SessionTable::instance().addInstrument(rm, std::move(s), handle); st < 0) return st;
    *vi = handle;
    return VI_SUCCESS;
}

KVISA_EXPORT ViStatus viClose(ViObject vi) {
    // The removed sessions close their links and drop their locks here, after
    // the table's mutex has been released.
    const auto removed = SessionTable::instance().remove(vi);
    return removed.empty() ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
}

KVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value) {
    const auto s = SessionTable::instance().find(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    return kvisa::setAttribute(*s, attr, value);
}

KVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value) {
    const auto s = SessionTable::instance().find(vi);
    if (!s) return VI_ERROR_INV_OBJECT;
    if (value == nullptr) return VI_ERROR_INV_PARAMETER;
    return kvisa::getAttribute(*s, attr, value);
}

KVISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (desc == nullptr) return VI_ERROR_INV_PARAMETER;
    // VI_NULL is accepted, so that a text can be had with no session open.
    if (vi != VI_NULL && !SessionTable::instance().find(vi)) {
        desc[0] = '\0';  // a caller that prints it anyway prints nothing stale
        return VI_ERROR_INV_OBJECT;
    }
    return kvisa::describeStatus(status, desc);
}

// Shared locks are not offered: granting one as exclusive would deadlock
// callers that expect to share, and granting it as nothing would not lock.
KVISA_EXPORT ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,
                             ViChar accessKey[]) {
    (void)requestedKey;  // keys belong to shared locks only
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    if (lockType == VI_SHARED_LOCK) return VI_ERROR_NSUP_OPER;
    if (lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    st = lockSession(*s, timeout);
    if (st >= 0 && accessKey != nullptr) accessKey[0] = '\0';
    return st;
}

KVISA_EXPORT ViStatus viUnlock(ViSession vi) {
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    st = s->lock->unlock();
    if (st >= 0 && s->lock->depth() == 0) s->link->unlockDevice();
    return st;
}

KVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount) {
    return transfer(vi, buf, count, retCount, kvisa::writeMessage);
}

KVISA_EXPORT ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount) {
    return transfer(vi, buf, count, retCount, kvisa::readMessage);
}

KVISA_EXPORT ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId) {
    ViStatus st;
    // The reference keeps the session's descriptor open even if another
    // thread closes the session meanwhile.
    const auto s = instrument(vi, st);
    if (!s) return st;
    if (degree != VI_NULL || jobId != VI_NULL) return VI_ERROR_INV_PARAMETER;
    const uint64_t one = 1;
    // Only fails when the counter is full, i.e. a request is already pending.
    (void)!::write(s->abortFd.get(), &one, sizeof one);
    return VI_SUCCESS;
}

KVISA_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    kvisa::discardInput(*s, mask);
    return VI_SUCCESS;
}

KVISA_EXPORT ViStatus viClear(ViSession vi) {
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    kvisa::discardInput(*s, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD);
    st = s->link->clearDevice(kvisa::Deadline(s->attrs.tmoMs, s->abortFd.get()));
    // A socket or a terminal has no device clear: emptying our side is all there is.
    return st == VI_ERROR_NSUP_OPER ? VI_SUCCESS : st;
}

KVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    if (status == nullptr) return VI_ERROR_INV_PARAMETER;
    ViUInt16 stb = 0;
    st = s->link->readStatusByte(kvisa::Deadline(s->attrs.tmoMs, s->abortFd.get()), stb);
    if (st >= 0) *status = stb;
    return st;
}

KVISA_EXPORT ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    ViStatus st;
    const auto s = instrument(vi, st);
    if (!s) return st;
    if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PARAMETER;
    return s->link->trigger(kvisa::Deadline(s->attrs.tmoMs, s->abortFd.get()));
}

// Every open session of the process, by handle. Guarded by one mutex, held
// only while the table changes or a handle is looked up, never during I/O or
// a lock wait.
#ifndef KVISA_SESSION_TABLE_H
#define KVISA_SESSION_TABLE_H

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "session.h"

namespace kvisa {

class SessionTable {
public:
    static SessionTable& instance();

    ViSession addRm(std::shared_ptr<Session> rm);
    // VI_ERROR_INV_OBJECT if `rm` is not (or no longer) an open resource manager.
    ViStatus addInstrument(ViSession rm, std::shared_ptr<Session> s, ViSession& handle);
    std::shared_ptr<Session> find(ViSession handle) const;
    // Removes the session, or the resource manager and every session it opened.
    // The caller drops the returned references outside the table's mutex.
    std::vector<std::shared_ptr<Session>> remove(ViSession handle);

private:
    ViSession nextHandleLocked();

    mutable std::mutex mutex_;
    std::unordered_map<ViSession, std::shared_ptr<Session>> sessions_;
    ViSession last_ = 0;
};

}  // namespace kvisa

#endif

// The exclusive lock of one session on its resource: re-entrant within the
// session, exclusive against every other session of any process.
#ifndef KVISA_RESOURCE_LOCK_H
#define KVISA_RESOURCE_LOCK_H

#include <cstdint>
#include <string>

#include "kvisa.h"
#include "unique_mapping.h"

namespace kvisa {

class ResourceLock {
public:
    explicit ResourceLock(std::string canonicalName) : name_(std::move(canonicalName)) {}
    // A session closed while it holds the lock releases it.
    ~ResourceLock();
    ResourceLock(const ResourceLock&) = delete;
    ResourceLock& operator=(const ResourceLock&) = delete;

    // VI_SUCCESS for the first lock, VI_SUCCESS_NESTED_EXCLUSIVE for each
    // nested one, VI_ERROR_TMO when another session held it for `timeoutMs`.
    // The lock belongs to the session, not to the calling thread: any thread
    // may unlock what another one locked.
    ViStatus lock(ViUInt32 timeoutMs);
    // Releases one level; VI_ERROR_SESN_NLOCKED when none is held.
    ViStatus unlock();
    // How many levels the session holds (0: none).
    unsigned depth() const { return depth_; }

private:
    struct Shared;  // what every process that maps the lock file sees

    ViStatus mapLockFile();
    ViStatus waitAndTake(uint64_t me, ViUInt32 timeoutMs);
    void release();

    std::string name_;
    UniqueMapping page_;  // of the lock file; unmapped with the session
    Shared* shared_ = nullptr;
    unsigned depth_ = 0;
};

}  // namespace kvisa

#endif

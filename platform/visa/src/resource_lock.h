// The exclusive lock of one session on its resource: re-entrant within the
// session, exclusive against every other session of any process.
#ifndef KVISA_RESOURCE_LOCK_H
#define KVISA_RESOURCE_LOCK_H

#include <string>

#include "kvisa.h"
#include "unique_fd.h"

namespace kvisa {

class ResourceLock {
 public:
  explicit ResourceLock(std::string canonical_name) : name_(std::move(canonical_name)) {}

  // VI_SUCCESS for the first lock, VI_SUCCESS_NESTED_EXCLUSIVE for each
  // nested one, VI_ERROR_TMO when another session held it for `timeout_ms`.
  ViStatus lock(ViUInt32 timeout_ms);
  // Releases one level; VI_ERROR_SESN_NLOCKED when none is held.
  ViStatus unlock();

 private:
  ViStatus open_lock_file();

  std::string name_;
  UniqueFd fd_;  // closing it (session closed) drops the lock
  unsigned depth_ = 0;
};

}  // namespace kvisa

#endif

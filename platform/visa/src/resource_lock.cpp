// One lock file per resource, locked with flock(): the lock belongs to the
// open file description, so two sessions of one process exclude each other
// like sessions of two processes do, and a process that dies releases its
// locks with its descriptors.
#include "resource_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "deadline.h"

namespace kvisa {
namespace {

// The lock files live in a directory only we can write to; otherwise another
// user could plant a symbolic link or hold our locks.
ViStatus open_lock_directory(UniqueFd& dir) {
  char path[512];
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  int n;
  if (runtime != nullptr && runtime[0] == '/')
    n = std::snprintf(path, sizeof path, "%s/kvisa-locks", runtime);
  else
    n = std::snprintf(path, sizeof path, "/tmp/kvisa-locks-%u", static_cast<unsigned>(geteuid()));
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return VI_ERROR_SYSTEM_ERROR;

  if (mkdir(path, 0700) != 0 && errno != EEXIST) return VI_ERROR_SYSTEM_ERROR;
  dir.reset(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return VI_ERROR_SYSTEM_ERROR;
  struct stat st {};
  if (fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    dir.reset();
    return VI_ERROR_SYSTEM_ERROR;
  }
  return VI_SUCCESS;
}

std::string lock_file_name(const std::string& resource) {
  std::string out;
  for (char c : resource) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    out.push_back(keep ? c : '_');
  }
  return out + ".lock";
}

}  // namespace

ViStatus ResourceLock::open_lock_file() {
  UniqueFd dir;
  if (const ViStatus st = open_lock_directory(dir); st != VI_SUCCESS) return st;
  const std::string file = lock_file_name(name_);
  fd_.reset(openat(dir.get(), file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return fd_.valid() ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
}

ViStatus ResourceLock::lock(ViUInt32 timeout_ms) {
  if (depth_ > 0) {
    ++depth_;
    return VI_SUCCESS_NESTED_EXCLUSIVE;
  }
  if (!fd_.valid()) {
    if (const ViStatus st = open_lock_file(); st != VI_SUCCESS) return st;
  }
  // flock() has no timed wait, so this is the one place that polls: try
  // without blocking, then wait a little (1 ms doubling to at most 10 ms,
  // never past the deadline, measured on the monotonic clock) and try again.
  const Deadline deadline(timeout_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      depth_ = 1;
      return VI_SUCCESS;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return VI_ERROR_SYSTEM_ERROR;
    if (deadline.expired()) return VI_ERROR_TMO;
    const auto left = deadline.left();
    std::this_thread::sleep_for(left < pause ? left : Deadline::Clock::duration(pause));
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
    if (pause > std::chrono::milliseconds(10)) pause = std::chrono::milliseconds(10);
  }
}

ViStatus ResourceLock::unlock() {
  if (depth_ == 0) return VI_ERROR_SESN_NLOCKED;
  if (--depth_ == 0) flock(fd_.get(), LOCK_UN);
  return VI_SUCCESS;
}

}  // namespace kvisa

// One lock file per resource, mapped shared by every process that locks the
// resource. Its first word names the holding process; taking a free lock and
// releasing one nobody waits for are a compare-and-swap each and no system
// call, since the driver locks around every exchange with the instrument.
// Waiters sleep on a futex in the same page. A holder that dies leaves its
// name behind, so a waiter that finds the named process gone takes the lock
// over; waits are sliced so that such a death is noticed within a slice.
#include "resource_lock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "deadline.h"
#include "lock_folder.h"
#include "unique_fd.h"

namespace kvisa {

// Processes share these through the mapping, so they must not fall back on
// a lock kept inside one process.
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct ResourceLock::Shared {
    // 0 when free, else the holder's identity (see processIdentity()), with
    // kWaiters set once someone sleeps on the lock. A file of zeros is free,
    // which is what an empty file left by an older build grows into.
    std::atomic<uint64_t> owner;
    // The futex word: an unlock that finds kWaiters bumps it and wakes.
    std::atomic<uint32_t> wakeSeq;
};

namespace {

constexpr uint64_t kWaiters = uint64_t{1} << 63;
// Identity: the pid (Linux keeps them below 2^22) above the process's start
// time in clock ticks since boot (41 bits: centuries), so that a pid used
// again by a later process does not pass for a dead holder.
constexpr unsigned kPidShift = 41;
constexpr uint64_t kPidLimit = uint64_t{1} << 22;
constexpr uint64_t kStartMask = (uint64_t{1} << kPidShift) - 1;

// How long a waiter sleeps before it looks whether the holder still lives.
constexpr auto kSlice = std::chrono::milliseconds(10);

pid_t pidOf(uint64_t identity) { return static_cast<pid_t>((identity & ~kWaiters) >> kPidShift); }

// What /proc/<pid>/stat says about a process; `seen` is false when it could
// not be read.
struct ProcStat {
    bool seen = false;
    char state = 0;
    long threads = 0;
    uint64_t start = 0;
};

ProcStat readProcStat(pid_t pid) {
    ProcStat ps;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return ps;
    char buf[2048];
    ssize_t n;
    do n = ::read(fd.get(), buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return ps;
    buf[n] = '\0';
    // The command name in parentheses may hold spaces and parentheses itself;
    // the fields after the last ')' are plain. From there: the state (field 3),
    // the number of threads (field 20) and the start time (field 22).
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return ps;
    ++p;
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return ps;
        char* end = nullptr;
        if (field == 3)
            ps.state = *p;
        else if (field == 20)
            ps.threads = std::strtol(p, &end, 10);
        else if (field == 22)
            ps.start = std::strtoull(p, &end, 10);
        while (*p != ' ' && *p != '\0') ++p;
    }
    ps.seen = true;
    return ps;
}

std::atomic<uint64_t> cachedIdentity{0};

// Computed once per process: a fork's child forgets its parent's.
uint64_t processIdentity() {
    const uint64_t cached = cachedIdentity.load(std::memory_order_relaxed);
    if (cached != 0) return cached;
    static std::once_flag atFork;
    std::call_once(
        atFork, [] { pthread_atfork(nullptr, nullptr, [] { cachedIdentity.store(0, std::memory_order_relaxed); }); });
    const pid_t pid = ::getpid();
    if (pid <= 0 || static_cast<uint64_t>(pid) >= kPidLimit) return 0;
    // Without /proc the start time stays 0, which others take as unknown.
    const ProcStat self = readProcStat(pid);
    const uint64_t identity = (static_cast<uint64_t>(pid) << kPidShift) | (self.seen ? self.start & kStartMask : 0);
    cachedIdentity.store(identity, std::memory_order_relaxed);
    return identity;
}

// Whether the process that `identity` names can still unlock. A zombie
// cannot; but a thread-group leader that ended while other threads of its
// process run looks like one too, except for the count of threads.
bool holderAlive(uint64_t identity) {
    const pid_t pid = pidOf(identity);
    const uint64_t start = identity & kStartMask;
    const ProcStat ps = readProcStat(pid);
    if (!ps.seen) return !(::kill(pid, 0) != 0 && errno == ESRCH);
    if ((ps.state == 'Z' || ps.state == 'X') && ps.threads <= 1) return false;
    return start == 0 || (ps.start & kStartMask) == start;
}

// Not FUTEX_PRIVATE: the word is shared between processes. Returns true when
// the wait ran out (rather than being woken, interrupted or refused because
// the word had changed).
bool futexWait(std::atomic<uint32_t>& word, uint32_t expected, Deadline::Clock::duration wait) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    const long r = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, &ts, nullptr, 0);
    return r != 0 && errno == ETIMEDOUT;
}

void futexWakeAll(std::atomic<uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::string lockFileName(const std::string& resource) {
    std::string out;
    for (char c : resource) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        out.push_back(keep ? c : '_');
    }
    return out + ".lock";
}

}  // namespace

ViStatus ResourceLock::mapLockFile() {
    UniqueFd dir;
    if (const ViStatus st = openLockFolder(dir); st != VI_SUCCESS) return st;
    const std::string file = lockFileName(name_);
    const UniqueFd fd(openat(dir.get(), file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return VI_ERROR_SYSTEM_ERROR;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return VI_ERROR_SYSTEM_ERROR;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t size = std::max(page > 0 ? static_cast<size_t>(page) : size_t{4096}, sizeof(Shared));
    // Only ever grown: another process may be using the lock right now, and
    // growing to a size the file already has changes nothing in it.
    if (static_cast<size_t>(st.st_size) < size && ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return VI_ERROR_SYSTEM_ERROR;
    void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (addr == MAP_FAILED) return VI_ERROR_SYSTEM_ERROR;
    page_ = UniqueMapping(addr, size);
    shared_ = static_cast<Shared*>(addr);
    return VI_SUCCESS;
}

ResourceLock::~ResourceLock() {
    if (depth_ > 0) release();
}

ViStatus ResourceLock::lock(ViUInt32 timeoutMs) {
    if (depth_ > 0) {
        ++depth_;
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    }
    if (shared_ == nullptr) {
        if (const ViStatus st = mapLockFile(); st != VI_SUCCESS) return st;
    }
    const uint64_t me = processIdentity();
    if (me == 0) return VI_ERROR_SYSTEM_ERROR;
    uint64_t expectedFree = 0;
    if (!shared_->owner.compare_exchange_strong(expectedFree, me)) {
        if (const ViStatus st = waitAndTake(me, timeoutMs); st != VI_SUCCESS) return st;
    }
    depth_ = 1;
    return VI_SUCCESS;
}

// The lock was taken when we looked. Whoever sleeps first marks the owner
// word with kWaiters, so that the unlock wakes everyone; the sleepers then
// race for it and the losers mark it again. The wake counter is read before
// the owner word: an unlock after that read bumps it, and the futex then
// refuses to sleep or is woken.
ViStatus ResourceLock::waitAndTake(uint64_t me, ViUInt32 timeoutMs) {
    const Deadline deadline(timeoutMs);
    uint64_t checked = 0;  // the holder last found alive
    bool recheck = false;  // a whole slice passed without a wake
    for (;;) {
        const uint32_t seq = shared_->wakeSeq.load();
        uint64_t seen = shared_->owner.load();
        if (seen == 0) {
            if (shared_->owner.compare_exchange_strong(seen, me)) return VI_SUCCESS;
            continue;
        }
        const uint64_t holder = seen & ~kWaiters;
        // Another session of this process is alive by definition.
        if (holder != me && (holder != checked || recheck)) {
            recheck = false;
            if (!holderAlive(holder)) {
                // From that exact value only: another waiter may have taken it over
                // first, and the sleepers' mark must survive.
                if (shared_->owner.compare_exchange_strong(seen, me | (seen & kWaiters))) return VI_SUCCESS;
                continue;
            }
            checked = holder;
        }
        if (deadline.expired()) return VI_ERROR_TMO;
        if ((seen & kWaiters) == 0 && !shared_->owner.compare_exchange_strong(seen, seen | kWaiters)) continue;
        recheck = futexWait(shared_->wakeSeq, seq, std::min<Deadline::Clock::duration>(deadline.left(), kSlice));
    }
}

ViStatus ResourceLock::unlock() {
    if (depth_ == 0) return VI_ERROR_SESN_NLOCKED;
    if (--depth_ == 0) release();
    return VI_SUCCESS;
}

// Only a lock this process holds is released: a fork's child that inherited
// a locked session must not free its parent's lock.
void ResourceLock::release() {
    const uint64_t me = processIdentity();
    uint64_t seen = shared_->owner.load(std::memory_order_relaxed);
    do {
        if ((seen & ~kWaiters) != me) return;
    } while (!shared_->owner.compare_exchange_weak(seen, 0));
    if ((seen & kWaiters) != 0) {
        shared_->wakeSeq.fetch_add(1);
        futexWakeAll(shared_->wakeSeq);
    }
}

}  // namespace kvisa

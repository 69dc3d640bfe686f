#include "readings_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

void formatIsoTime(long long epochSeconds, long nanoseconds, char* out, std::size_t size) {
    const time_t seconds = static_cast<time_t>(epochSeconds);
    tm local{};
    localtime_r(&seconds, &local);
    char date[24];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is the offset in force at that instant, summer time included.
    const long offset = local.tm_gmtoff;
    const long absOffset = offset < 0 ? -offset : offset;
    std::snprintf(out, size, "%s.%03ld%c%02ld:%02ld", date, nanoseconds / 1000000L, offset < 0 ? '-' : '+',
                  absOffset / 3600, absOffset % 3600 / 60);
}

ReadingsLog::~ReadingsLog() { stop(); }

const char* ReadingsLog::header() { return "time (ISO 8601),elapsed (s),quantity,value,unit,mode\n"; }

bool ReadingsLog::start(const std::string& path) {
    stop();
    error_.clear();
    rows_ = 0;
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) return fail("cannot open", errno);
    startMonotonic_ = monotonicSeconds();
    const char* line = header();
    return writeLine(line, std::strlen(line));
}

bool ReadingsLog::write(const char* quantity, double value, const char* unit, const char* mode) {
    if (fd_ < 0) return false;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const double elapsed = monotonicSeconds() - startMonotonic_;
    char when[40];
    formatIsoTime(static_cast<long long>(wall.tv_sec), wall.tv_nsec, when, sizeof when);
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s,%.3f,%s,%.10g,%s,%s\n", when, elapsed,
                                     quantity ? quantity : "", value, unit ? unit : "", mode ? mode : "");
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof line) return fail("row too long for", EOVERFLOW);
    if (!writeLine(line, static_cast<std::size_t>(length))) return false;
    ++rows_;
    return true;
}

void ReadingsLog::stop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool ReadingsLog::writeLine(const char* line, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd_, line, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", errno);
        }
        line += n;
        length -= static_cast<std::size_t>(n);
    }
    // Down to the disk, so that a power cut keeps every row written. Devices
    // and pipes cannot sync; that is not a failure of the log.
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return fail("cannot write", errno);
    // Writing on into a removed file succeeds and keeps nothing.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
        error_ = "the log file " + path_ + " was removed";
        stop();
        return false;
    }
    return true;
}

bool ReadingsLog::fail(const char* what, int errnoValue) {
    error_ = std::string(what) + " " + path_ + ": " + std::strerror(errnoValue);
    stop();
    return false;
}

/*
 * Turns readings into timestamped CSV rows and forces each one to the disk before reporting
 * success. A row passes through writeRow, which stamps and formats it, then writeLine, which
 * repeats short writes, syncs and checks that the file still has a name. fd_ alone says whether
 * the log runs: start opens it, and a failure on the way closes it through stop, so later rows are
 * refused until the next start.
 */
#include "readings_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Elapsed times use this clock because setting the wall clock does not make it jump.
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
    // The sign is printed separately, so the divisions work on a positive number: -12600 gives 3
    // and 30, printed as "-03:30".
    const long absOffset = offset < 0 ? -offset : offset;
    std::snprintf(out, size, "%s.%03ld%c%02ld:%02ld", date, nanoseconds / 1000000L, offset < 0 ? '-' : '+',
                  absOffset / 3600, absOffset % 3600 / 60);
}

ReadingsLog::~ReadingsLog() { stop(); }

const char* ReadingsLog::header() { return "time (ISO 8601),elapsed (s),quantity,value,unit,mode\n"; }

bool ReadingsLog::start(const std::string& path) {
    // Closes a log still running before its descriptor is overwritten. The count, path and error
    // of a stopped log stay readable until this point.
    stop();
    error_.clear();
    rows_ = 0;
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) return fail("cannot open", errno);
    startMonotonic_ = monotonicSeconds();
    const char* line = header();
    return writeLine(line, std::strlen(line));
}

bool ReadingsLog::write(const char* quantity, double value, const char* unit, const char* mode) {
    char number[40];
    std::snprintf(number, sizeof number, "%.10g", value);
    return writeRow(quantity, number, unit, mode);
}

bool ReadingsLog::writeMissing(const char* quantity, const char* unit, const char* mode) {
    return writeRow(quantity, "", unit, mode);
}

bool ReadingsLog::writeRow(const char* quantity, const char* value, const char* unit, const char* mode) {
    if (fd_ < 0) return false;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const double elapsed = monotonicSeconds() - startMonotonic_;
    char when[40];
    formatIsoTime(static_cast<long long>(wall.tv_sec), wall.tv_nsec, when, sizeof when);
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s,%.3f,%s,%s,%s,%s\n", when, elapsed,
                                     quantity ? quantity : "", value, unit ? unit : "", mode ? mode : "");
    // snprintf returns the length the full row needs; at 256 or more the row was cut and has lost
    // its newline, so it is not written. EOVERFLOW only supplies the reason text.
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
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd_, line + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since the calls in cutBack can overwrite errno.
            const int error = errno;
            cutBack(written);
            return fail("cannot write", error);
        }
        // A short write goes on from here. If 20 bytes of a row went out and the next write fails,
        // cutBack removes those 20.
        written += static_cast<std::size_t>(n);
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

// The file ends where this row began. Measured from the file's end, not
// from an offset kept here, since a rotation may have emptied it meanwhile.
void ReadingsLog::cutBack(std::size_t written) {
    if (written == 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // 1000 bytes with 20 of this row become 980; a file meanwhile emptied to fewer than 20 becomes
    // 0, not a negative length.
    const off_t end = st.st_size >= static_cast<off_t>(written) ? st.st_size - static_cast<off_t>(written) : 0;
    if (::ftruncate(fd_, end) != 0) return;
}

bool ReadingsLog::fail(const char* what, int errnoValue) {
    error_ = std::string(what) + " " + path_ + ": " + std::strerror(errnoValue);
    stop();
    return false;
}

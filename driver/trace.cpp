// The traffic trace: records of every line sent and every reply read, for a
// callback installed by a program and for the file named by $KORVEL_TRACE.
#include "trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

namespace korvel {

std::atomic<bool> traceActive{false};

namespace {

// Longer than any line the driver builds and any reply it reads; a longer
// record is cut, never overrun.
constexpr std::size_t kRecordBytes = 1024;
constexpr std::size_t kRecordText = 4 * kRecordBytes + 128;

// Readers (the exchanges) share the lock; installing a callback waits for
// every record in flight, so the old userData is free once it returns.
std::shared_mutex callbackMutex;
KORVEL_TraceCallback installedCallback = nullptr;
void* installedUserData = nullptr;

// The file named by $KORVEL_TRACE, written with one write() per record so
// that records stay whole when several processes append to one file. Every
// field below is guarded by fileMutex.
std::mutex fileMutex;
int traceFd = -1;
bool traceIsPipe = false;
bool callbackInstalled = false;

void updateActive() { traceActive.store(callbackInstalled || traceFd >= 0, std::memory_order_relaxed); }

const char* openFailureHint(int error) { return error == ENXIO ? " (a FIFO that nobody reads)" : ""; }

// Opening never waits: a FIFO with no reader yet would otherwise hold every
// program that links the library at its start. Once open the descriptor
// blocks again, so that a reader who is there loses no record.
int openTraceFile(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A reader of a FIFO or socket trace that goes away must not take the
// program with it: SIGPIPE is held back on this thread for the write, and
// one the write raised is taken off again before the old mask returns.
class PipeSignalHeld {
public:
    explicit PipeSignalHeld(bool active) : active_(active) {
        if (!active_) return;
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() {
        if (!active_) return;
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{};
            sigtimedwait(&pipe_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    bool active_;
    bool wasPending_ = false;
    sigset_t pipe_{};
    sigset_t old_{};
};

// Called with fileMutex held. A record that cannot be written ends the file
// trace, said once: a trace with silent holes would mislead whoever reads
// it, and the program itself goes on.
void writeRecordLine(const char* text, std::size_t length) {
    PipeSignalHeld held(traceIsPipe);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(traceFd, text + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : EIO;
        std::fprintf(stderr,
                     "KORVEL: cannot write the trace file named by KORVEL_TRACE: %s; the trace file stops here\n",
                     std::strerror(error));
        ::close(traceFd);
        traceFd = -1;
        updateActive();
        return;
    }
}

// The file is opened once, as the library loads, so that no exchange ever
// pays for looking at the environment.
struct TraceFileFromEnvironment {
    TraceFileFromEnvironment() {
        const char* path = std::getenv("KORVEL_TRACE");
        if (path == nullptr || *path == '\0') return;
        const int fd = openTraceFile(path);
        if (fd < 0) {
            const int error = errno;
            std::fprintf(stderr,
                         "KORVEL: cannot open the trace file named by KORVEL_TRACE: %s%s; no trace is written\n",
                         std::strerror(error), openFailureHint(error));
            return;
        }
        struct stat info {};
        std::lock_guard<std::mutex> guard(fileMutex);
        traceIsPipe = ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
        traceFd = fd;
        updateActive();
    }
    ~TraceFileFromEnvironment() {
        std::lock_guard<std::mutex> guard(fileMutex);
        if (traceFd >= 0) ::close(traceFd);
        traceFd = -1;
        updateActive();
    }
};
TraceFileFromEnvironment traceFileFromEnvironment;

ViInt32 outcomeOf(ViStatus status) {
    if (status >= 0) return KORVEL_TRACE_OK;
    if (status == VI_ERROR_TMO) return KORVEL_TRACE_TIMEOUT;
    if (status == VI_ERROR_CONN_LOST) return KORVEL_TRACE_LOST;
    return KORVEL_TRACE_ERROR;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameLetters(const char* text, const char* upper, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
    return true;
}

// A header such as "CALIBRATE:UNLOCK", "cal:unl" or "CAL0:UNLock": the
// calibration subsystem's unlock command in any spelling SCPI allows.
bool isUnlockHeader(const char* header, std::size_t length) {
    std::size_t start = 0;
    while (start < length && (isBlank(header[start]) || header[start] == ':')) ++start;
    if (length - start < 3 || !sameLetters(header + start, "CAL", 3)) return false;
    for (std::size_t i = start + 3; i + 4 <= length; ++i)
        if (sameLetters(header + i, ":UNL", 4)) return true;
    return false;
}

class TextOut {
public:
    TextOut(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    void put(const char* text) {
        while (*text != '\0') putChar(*text++);
    }
    void putChar(char c) {
        if (used_ + 1 >= size_) return;
        out_[used_++] = c;
        out_[used_] = '\0';
    }
    void format(const char* pattern, ...) __attribute__((format(printf, 2, 3))) {
        char piece[64];
        va_list args;
        va_start(args, pattern);
        std::vsnprintf(piece, sizeof piece, pattern, args);
        va_end(args);
        put(piece);
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

void putEscaped(TextOut& out, const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\r': out.put("\\r"); break;
            case '\n': out.put("\\n"); break;
            case '\t': out.put("\\t"); break;
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            default:
                if (c < 0x20 || c >= 0x7F)
                    out.format("\\x%02X", c);
                else
                    out.putChar(static_cast<char>(c));
        }
    }
}

const char* outcomeName(ViInt32 outcome) {
    switch (outcome) {
        case KORVEL_TRACE_OK: return "OK";
        case KORVEL_TRACE_TIMEOUT: return "TIMEOUT";
        case KORVEL_TRACE_LOST: return "LOST";
        default: return "ERROR";
    }
}

}  // namespace

std::size_t maskedCopy(const char* bytes, std::size_t length, char* out, std::size_t capacity) {
    std::size_t header = 0;
    while (header < length && (isBlank(bytes[header]) || bytes[header] == ':')) ++header;
    while (header < length && !isBlank(bytes[header]) && bytes[header] != '"' && bytes[header] != '\r' &&
           bytes[header] != '\n')
        ++header;
    std::size_t end = length;
    while (end > header && (bytes[end - 1] == '\r' || bytes[end - 1] == '\n')) --end;
    const bool masked = end > header && isUnlockHeader(bytes, header);
    std::size_t used = 0;
    auto append = [&](const char* from, std::size_t n) {
        const std::size_t fits = std::min(n, capacity - used);
        std::memcpy(out + used, from, fits);
        used += fits;
    };
    if (!masked) {
        append(bytes, length);
        return used;
    }
    append(bytes, header);
    append(" \"****\"", 7);
    append(bytes + end, length - end);
    return used;
}

void recordTraffic(ViSession vi, ViInt32 direction, const char* bytes, std::size_t length, ViStatus status) {
    char masked[kRecordBytes];
    KORVEL_TraceRecord record{};
    record.monotonicNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    record.wallUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    record.session = vi;
    record.direction = direction;
    record.status = status;
    record.outcome = outcomeOf(status);
    record.length = static_cast<ViUInt32>(maskedCopy(bytes, bytes == nullptr ? 0 : length, masked, sizeof masked));
    record.bytes = masked;
    {
        std::shared_lock<std::shared_mutex> guard(callbackMutex);
        if (installedCallback != nullptr) installedCallback(&record, installedUserData);
    }
    std::lock_guard<std::mutex> guard(fileMutex);
    if (traceFd < 0) return;
    char text[kRecordText];
    KORVEL_FormatTraceRecord(&record, text, sizeof text - 1);
    // Straight to the file, no buffer: the trace is read most when the
    // program died.
    std::size_t lineLength = std::strlen(text);
    text[lineLength++] = '\n';
    writeRecordLine(text, lineLength);
}

}  // namespace korvel

extern "C" ViStatus KORVEL_SetTraceCallback(KORVEL_TraceCallback callback, void* userData) {
    std::unique_lock<std::shared_mutex> guard(korvel::callbackMutex);
    korvel::installedCallback = callback;
    korvel::installedUserData = callback != nullptr ? userData : nullptr;
    std::lock_guard<std::mutex> fileGuard(korvel::fileMutex);
    korvel::callbackInstalled = callback != nullptr;
    korvel::updateActive();
    return VI_SUCCESS;
}

extern "C" ViStatus KORVEL_FormatTraceRecord(const KORVEL_TraceRecord* record, ViChar text[], ViUInt32 textSize) {
    if (record == nullptr) return VI_ERROR_PARAMETER1;
    if (text == nullptr || textSize == 0) return VI_ERROR_PARAMETER2;
    korvel::TextOut out(text, textSize);
    const std::time_t seconds = static_cast<std::time_t>(record->wallUs / 1000000);
    const long micros = static_cast<long>(record->wallUs % 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    out.format("%s.%06ldZ %" PRId64 ".%09" PRId64 " %c %" PRIu32 " \"", stamp, micros,
               static_cast<int64_t>(record->monotonicNs / 1000000000),
               static_cast<int64_t>(record->monotonicNs % 1000000000),
               record->direction == KORVEL_TRACE_SENT ? '>' : '<', static_cast<uint32_t>(record->session));
    if (record->bytes != nullptr) korvel::putEscaped(out, record->bytes, record->length);
    out.putChar('"');
    out.putChar(' ');
    out.put(korvel::outcomeName(record->outcome));
    if (record->status != VI_SUCCESS) out.format(" (%08" PRIX32 ")", static_cast<uint32_t>(record->status));
    return VI_SUCCESS;
}

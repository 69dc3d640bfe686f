// Serial link through termios (ASRLn::INSTR, ASRL/dev/...::INSTR).
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link.h"
#include "poll_wait.h"
#include "rsrc_name.h"
#include "unique_fd.h"

namespace kvisa {
namespace {

bool speedFor(ViUInt32 baud, speed_t& out) {
    static const struct {
        ViUInt32 baud;
        speed_t speed;
    } kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& r : kRates) {
        if (r.baud == baud) {
            out = r.speed;
            return true;
        }
    }
    return false;
}

tcflag_t sizeFlag(ViUInt16 bits) {
    switch (bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

class SerialLink final : public Link {
public:
    explicit SerialLink(UniqueFd fd) : fd_(std::move(fd)) {}

    ViStatus receive(ViByte* buf, size_t size, const Deadline& deadline, size_t& got, bool& end) override {
        got = 0;
        end = false;
        // Reads follow a write almost always, and the answer is never there yet:
        // waiting first saves a read that could only say "nothing yet".
        for (;;) {
            if (const ViStatus waited = awaitReady(fd_.get(), POLLIN, deadline); waited < 0) return waited;
            const ssize_t n = ::read(fd_.get(), buf, size);
            if (n > 0) {
                got = static_cast<size_t>(n);
                return VI_SUCCESS;
            }
            // A terminal reads 0 or fails with EIO after a hang-up (the device
            // went away, or the far end of a pseudo-terminal closed).
            if (n == 0 || errno == EIO) return VI_ERROR_CONN_LOST;
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return VI_ERROR_IO;
        }
    }

    ViStatus send(const ViByte* buf, size_t size, const Deadline& deadline, size_t& sent) override {
        sent = 0;
        while (sent < size) {
            const ssize_t n = ::write(fd_.get(), buf + sent, size - sent);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EIO) return VI_ERROR_CONN_LOST;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return VI_ERROR_IO;
            if (const ViStatus waited = awaitReady(fd_.get(), POLLOUT, deadline); waited < 0) return waited;
        }
        return VI_SUCCESS;
    }

    void discardInput() override {
        // The flush empties the terminal's buffers down to the driver's; reading
        // on after it could only race with bytes still on their way, as any
        // discard does. It is the way out where a device refuses the flush.
        if (tcflush(fd_.get(), TCIFLUSH) == 0) return;
        ViByte scratch[256];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), scratch, sizeof scratch);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    }

    // Raw mode: no echo, no line editing, no CR/NL translation, no signals.
    ViStatus apply(const Attributes& a) override {
        speed_t speed;
        if (!speedFor(a.baud, speed)) return VI_ERROR_NSUP_ATTR_STATE;
        termios t{};
        if (tcgetattr(fd_.get(), &t) != 0) return VI_ERROR_IO;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= sizeFlag(a.dataBits);
        if (a.parity == VI_ASRL_PAR_ODD) t.c_cflag |= PARENB | PARODD;
        if (a.parity == VI_ASRL_PAR_EVEN) t.c_cflag |= PARENB;
        if (a.stopBits == VI_ASRL_STOP_TWO) t.c_cflag |= CSTOPB;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (a.flow == VI_ASRL_FLOW_XON_XOFF) t.c_iflag |= IXON | IXOFF;
        if (a.flow == VI_ASRL_FLOW_RTS_CTS) t.c_cflag |= CRTSCTS;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return VI_ERROR_NSUP_ATTR_STATE;
        if (tcsetattr(fd_.get(), TCSANOW, &t) != 0) return errno == EINVAL ? VI_ERROR_NSUP_ATTR_STATE : VI_ERROR_IO;
        // tcsetattr() succeeds when any part of the request was taken; a device
        // that quietly kept, say, eight data bits must not be reported as set.
        termios now{};
        if (tcgetattr(fd_.get(), &now) != 0) return VI_ERROR_IO;
        constexpr tcflag_t kCflags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
        constexpr tcflag_t kIflags = IXON | IXOFF;
        if ((now.c_cflag & kCflags) != (t.c_cflag & kCflags) || (now.c_iflag & kIflags) != (t.c_iflag & kIflags) ||
            cfgetospeed(&now) != speed)
            return VI_ERROR_NSUP_ATTR_STATE;
        return VI_SUCCESS;
    }

private:
    UniqueFd fd_;
};

// ASRLn: $KORVEL_ASRLn if set, else /dev/ttyS<n-1>.
std::string devicePath(const ResourceName& name) {
    if (!name.devicePath.empty()) return name.devicePath;
    char var[32];
    std::snprintf(var, sizeof var, "KORVEL_ASRL%u", name.asrlNumber);
    const char* env = std::getenv(var);
    if (env != nullptr && env[0] != '\0') return env;
    char dev[32];
    std::snprintf(dev, sizeof dev, "/dev/ttyS%u", name.asrlNumber - 1);
    return dev;
}

}  // namespace

ViStatus openSerialLink(const ResourceName& name, const Attributes& attrs, std::unique_ptr<Link>& out) {
    const std::string path = devicePath(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return VI_ERROR_RSRC_NFOUND;
    // Only a terminal is a serial port; anything else (a regular file, a
    // mistyped path) must never be written to.
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd.get())) return VI_ERROR_RSRC_NFOUND;
    auto link = std::make_unique<SerialLink>(std::move(fd));
    if (const ViStatus a = link->apply(attrs); a < 0) return a;
    out = std::move(link);
    return VI_SUCCESS;
}

}  // namespace kvisa

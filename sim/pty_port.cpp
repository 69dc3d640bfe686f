/*
 * Opens a pseudo-terminal pair, sets it raw and makes the master non-blocking.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace qrvsim {

bool PtyPort::open(std::string* error) {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The slave cannot be opened until grantpt and unlockpt have succeeded.
    if (!master_.valid() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
        *error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ::ptsname(master_.get());
    if (!name) {
        *error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    // ptsname returns a static buffer that a later call may overwrite, so the path is copied.
    slavePath_ = name;
    termios tio{};
    // Raw mode stops the terminal from echoing bytes or translating line ends.
    if (::tcgetattr(master_.get(), &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master_.get(), TCSANOW, &tio);
    }
    slaveKeeper_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slaveKeeper_.valid()) {
        *error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
        return false;
    }
    int flags = ::fcntl(master_.get(), F_GETFL);
    ::fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK);
    return true;
}

}  // namespace qrvsim

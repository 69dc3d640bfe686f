#ifndef QRVSIM_PTY_PORT_H
#define QRVSIM_PTY_PORT_H

#include <string>

#include "unique_fd.h"

namespace qrvsim {

// A pseudo-terminal standing in for the supply's serial port. Clients open
// the slave path; we hold a slave descriptor ourselves so that a client
// closing it does not leave the master in a permanent hang-up state.
class PtyPort {
public:
    bool open(std::string* error);
    // Hands over the master (non-blocking, raw) to the connection serving it.
    UniqueFd takeMaster() { return std::move(master_); }
    const std::string& slavePath() const { return slavePath_; }

private:
    UniqueFd master_;
    UniqueFd slaveKeeper_;
    std::string slavePath_;
};

}  // namespace qrvsim

#endif

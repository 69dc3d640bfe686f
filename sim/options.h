#ifndef QRVSIM_OPTIONS_H
#define QRVSIM_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace qrvsim {

struct Options {
    std::string host = "127.0.0.1";
    int port = 5025;
    bool tcp = true;
    bool pty = false;
    double loadOhms = 10.0;
    std::string stateFile;
    std::string calCode = "3091";
    bool help = false;
    // The GPIB adapter face: a TCP port (0 picks a free one), a pseudo-terminal,
    // and the primary addresses of the supplies behind it.
    std::optional<int> prologixPort;
    bool prologixPty = false;
    std::vector<int> gpibAddresses{5};
    // VXI-11 face (vxi11_server.h); off unless --vxi11 is given.
    bool vxi11 = false;
    int vxi11Port = 0;
    int vxi11Portmap = 111;  // -1: none
    unsigned vxi11MaxRecv = 4096;
};

// Parses argv; false with a message for anything it does not understand.
// The calibration code comes from --cal-code or --cal-code-file, else from
// the environment, else it is the default.
bool parseOptions(int argc, char** argv, Options& options, std::string* error);

const char* usage();

}  // namespace qrvsim

#endif

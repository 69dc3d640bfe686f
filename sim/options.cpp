#include "options.h"

#include <string_view>

#include "numbers.h"

namespace qrvsim {

const char* usage() {
  return "usage: qrv-sim [--host ADDR] [--port N] [--no-tcp] [--pty] [--load OHMS]\n"
         "               [--state FILE] [--cal-code CODE] [--help]\n"
         "A simulated QRV100-150 DC power supply speaking SCPI over TCP (default\n"
         "127.0.0.1:5025, port 0 picks a free one) and optionally a pseudo-terminal.\n"
         "Prints 'TCP host:port', 'PTY path' and 'READY', then serves until SIGINT/SIGTERM.\n";
}

bool parseOptions(int argc, char** argv, Options& options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        *error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--no-tcp") {
      options.tcp = false;
    } else if (arg == "--pty") {
      options.pty = true;
    } else if (arg == "--host") {
      if (!value(v)) return false;
      options.host = v;
    } else if (arg == "--port") {
      if (!value(v)) return false;
      ParsedNumber n = parseReal(v);
      if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 65535 || n.value != static_cast<int>(n.value)) {
        *error = "--port needs a number from 0 to 65535";
        return false;
      }
      options.port = static_cast<int>(n.value);
    } else if (arg == "--load") {
      if (!value(v)) return false;
      ParsedNumber n = parseReal(v);
      if (n.status != NumberStatus::Ok || n.value < 0) {
        *error = "--load needs a resistance of 0 ohm or more";
        return false;
      }
      options.loadOhms = n.value;
    } else if (arg == "--state") {
      if (!value(v)) return false;
      options.stateFile = v;
    } else if (arg == "--cal-code") {
      if (!value(v)) return false;
      options.calCode = v;
    } else {
      *error = "unknown argument " + std::string(arg);
      return false;
    }
  }
  if (!options.tcp && !options.pty && !options.help) {
    *error = "--no-tcp without --pty leaves nothing to serve";
    return false;
  }
  return true;
}

}  // namespace qrvsim

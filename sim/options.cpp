/*
 * Fills an Options from the command line. parseOptions walks argv once and writes each accepted
 * value into the caller's object as it goes, so after a failure earlier options remain applied.
 * Checks on combinations wait until the loop has ended, which lets options come in any order. The
 * calibration code is settled last, and only there are the file and the environment read.
 */
#include "options.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "numbers.h"

namespace qrvsim {

const char* usage() {
    // The defaults and limits quoted in this text are kept as code in Options and the parsers, so
    // a change to one needs the other.
    return "usage: qrv-sim [--host ADDR] [--port N] [--no-tcp] [--pty] [--load OHMS]\n"
           "               [--state FILE] [--cal-code-file FILE | --cal-code CODE]\n"
           "               [--prologix-port N] [--prologix-pty] [--gpib-address A[,B...]] [--help]\n"
           "               [--vxi11 PORT [--vxi11-portmap PORT|off] [--vxi11-max-recv N]]\n"
           "       qrv-sim --version\n"
           "A simulated QRV100-150 DC power supply speaking SCPI over TCP (default\n"
           "127.0.0.1:5025, port 0 picks a free one) and optionally a pseudo-terminal.\n"
           "Prints 'TCP host:port', 'PTY path' and 'READY', then serves until SIGINT/SIGTERM.\n"
           "The calibration unlock code (default 3091) is read from the first line of\n"
           "--cal-code-file FILE, else from the environment variable QRV_SIM_CAL_CODE.\n"
           "--cal-code CODE still works, but every user can read it in the process list.\n"
           "--prologix-port N and --prologix-pty serve a Prologix-compatible GPIB adapter\n"
           "(prints 'PROLOGIX host:port', 'PROLOGIX-PTY path') with supplies at the\n"
           "--gpib-address primary addresses (0 to 30, default 5); the first is the supply\n"
           "the other links serve, each further one a supply of its own.\n"
           "--vxi11 PORT also serves VXI-11 (core channel on PORT, 0 = free; prints\n"
           "'VXI11 host:port') with a portmapper answer on port 111 (or --vxi11-portmap\n"
           "PORT, printed as 'PORTMAP host:port'), devices inst0 and gpib0,A (A the first\n"
           "--gpib-address), taking at most --vxi11-max-recv bytes a write.\n";
}

namespace {

constexpr size_t kMaxCalCode = 256;
// Keeps the code out of the process list, where --cal-code puts it for every
// user of the machine to read.
constexpr const char* kCalCodeVariable = "QRV_SIM_CAL_CODE";

// The first line of the file, without its line end.
bool readCalCodeFile(const std::string& path, std::string& code, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the calibration code file " + path;
        return false;
    }
    std::string line;
    // Stops at one character past the limit, so a huge file is never read whole, yet an overlong
    // line can be told from one that fits. The extra character also leaves room for a CR: 256
    // characters plus CR reach 257, and drop back to 256 below.
    for (char c; line.size() <= kMaxCalCode && in.get(c) && c != '\n';) line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.size() > kMaxCalCode) {
        *error = "the first line of " + path + " must hold the calibration code (1 to " + std::to_string(kMaxCalCode) +
                 " characters)";
        return false;
    }
    code = std::move(line);
    return true;
}

bool parseCount(std::string_view v, unsigned long max, unsigned long& out) {
    // Ten characters at most keep the result below 10^10, which a 64-bit unsigned long holds, so
    // the range test at the end sees the true value.
    if (v.empty() || v.size() > 10) return false;
    out = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<unsigned long>(c - '0');
    }
    return out <= max;
}

// A listening port, written as any whole number the command grammar reads.
bool parsePort(std::string_view arg, std::string_view v, int& out, std::string* error) {
    const ParsedNumber n = parseReal(v);
    // The range tests come first because converting a double outside int's range is undefined. The
    // last test refuses fractions: 5.025e3 gives 5025, 80.5 fails.
    if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 65535 || n.value != static_cast<int>(n.value)) {
        *error = std::string(arg) + " needs a number from 0 to 65535";
        return false;
    }
    out = static_cast<int>(n.value);
    return true;
}

bool parseVxi11Option(std::string_view arg, std::string_view v, Options& options, std::string* error) {
    unsigned long n = 0;
    // Only the portmapper can be "off"; "--vxi11 off" falls through to parseCount and fails.
    if (arg == "--vxi11-portmap" && v == "off") {
        options.vxi11Portmap = -1;
    } else if (arg == "--vxi11" || arg == "--vxi11-portmap") {
        if (!parseCount(v, 65535, n)) {
            *error = std::string(arg) + " needs a port from 0 to 65535";
            return false;
        }
        (arg == "--vxi11" ? options.vxi11Port : options.vxi11Portmap) = static_cast<int>(n);
        // Only --vxi11 turns the face on; --vxi11-portmap alone just stores its port.
        options.vxi11 = options.vxi11 || arg == "--vxi11";
    } else if (arg == "--vxi11-max-recv") {
        if (!parseCount(v, 1u << 20, n) || n < 16) {
            *error = "--vxi11-max-recv needs a size from 16 to 1048576 bytes";
            return false;
        }
        options.vxi11MaxRecv = static_cast<unsigned>(n);
    }
    return true;
}

// "5" or "5,6,12": distinct primary addresses.
bool parseAddresses(std::string_view text, std::vector<int>& out, std::string* error) {
    // Drops the default address, or the list of an earlier --gpib-address, so the new list
    // replaces it.
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // With npos as the length, substr takes the rest. For "5,6,12" start goes 0, 2, 4 and the
        // items are 5, 6 and 12. An empty item, as in "5,", fails in parseReal.
        std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        ParsedNumber n = parseReal(item);
        if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 30 || n.value != static_cast<int>(n.value)) {
            *error = "--gpib-address needs primary addresses from 0 to 30, separated by commas";
            return false;
        }
        // Compares values, not text, so "5,05" is a duplicate too.
        for (int a : out) {
            if (a == static_cast<int>(n.value)) {
                *error = "--gpib-address names address " + std::to_string(a) + " twice";
                return false;
            }
        }
        out.push_back(static_cast<int>(n.value));
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string* error) {
    bool codeGiven = false;
    // Kept until the loop is over, so the file is opened only when the whole command line is
    // acceptable.
    std::optional<std::string> codeFile;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option. Whatever comes next is taken, even if it starts with dashes.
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
        } else if (arg == "--prologix-pty") {
            options.prologixPty = true;
        } else if (arg == "--prologix-port") {
            // parsePort needs an int to write to, while prologixPort stays empty until a valid
            // port is given.
            int port = 0;
            if (!value(v) || !parsePort(arg, v, port, error)) return false;
            options.prologixPort = port;
        } else if (arg == "--gpib-address") {
            if (!value(v) || !parseAddresses(v, options.gpibAddresses, error)) return false;
        } else if (arg == "--host") {
            if (!value(v)) return false;
            options.host = v;
        } else if (arg == "--port") {
            if (!value(v) || !parsePort(arg, v, options.port, error)) return false;
        } else if (arg == "--vxi11" || arg == "--vxi11-portmap" || arg == "--vxi11-max-recv") {
            if (!value(v)) return false;
            if (!parseVxi11Option(arg, v, options, error)) return false;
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
        } else if (arg == "--cal-code" || arg == "--cal-code-file") {
            if (!value(v)) return false;
            // options.calCode already holds a default, so its content cannot show whether a code
            // was given; codeGiven does.
            if (codeGiven) {
                *error = "give the calibration code once, with --cal-code-file or --cal-code";
                return false;
            }
            codeGiven = true;
            if (arg == "--cal-code")
                options.calCode = v;
            else
                codeFile = v;
        } else {
            *error = "unknown argument " + std::string(arg);
            return false;
        }
    }
    if (options.vxi11 && !options.tcp) {
        *error = "--vxi11 reaches the supply through its TCP port: it cannot go with --no-tcp";
        return false;
    }
    // vxi11 needs no mention here, since the check above has already refused it without TCP.
    // --help is enough by itself to pass.
    if (!options.tcp && !options.pty && !options.prologixPort && !options.prologixPty && !options.help) {
        *error = "--no-tcp without --pty or an adapter face leaves nothing to serve";
        return false;
    }
    if (codeFile) return readCalCodeFile(*codeFile, options.calCode, error);
    const char* fromEnvironment = std::getenv(kCalCodeVariable);
    // A code from the command line wins over the environment. An unset or empty variable leaves
    // calCode as it was; the null test must precede the dereference.
    if (codeGiven || !fromEnvironment || !*fromEnvironment) return true;
    // Refused rather than cut short, since a truncated code would be a different one.
    if (std::string_view(fromEnvironment).size() > kMaxCalCode) {
        *error = std::string(kCalCodeVariable) + " is longer than " + std::to_string(kMaxCalCode) + " characters";
        return false;
    }
    options.calCode = fromEnvironment;
    return true;
}

}  // namespace qrvsim

#include "options.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

#include "numbers.h"

namespace qrvsim {

const char* usage() {
    return "usage: qrv-sim [--host ADDR] [--port N] [--no-tcp] [--pty] [--load OHMS]\n"
           "               [--state FILE] [--cal-code-file FILE | --cal-code CODE]\n"
           "               [--prologix-port N] [--prologix-pty] [--gpib-address A[,B...]] [--help]\n"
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
           "the other links serve, each further one a supply of its own.\n";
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

// "5" or "5,6,12": distinct primary addresses.
bool parseAddresses(std::string_view text, std::vector<int>& out, std::string* error) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        ParsedNumber n = parseReal(item);
        if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 30 || n.value != static_cast<int>(n.value)) {
            *error = "--gpib-address needs primary addresses from 0 to 30, separated by commas";
            return false;
        }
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
    std::optional<std::string> codeFile;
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
        } else if (arg == "--prologix-pty") {
            options.prologixPty = true;
        } else if (arg == "--prologix-port") {
            if (!value(v)) return false;
            ParsedNumber n = parseReal(v);
            if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 65535 ||
                n.value != static_cast<int>(n.value)) {
                *error = "--prologix-port needs a number from 0 to 65535";
                return false;
            }
            options.prologixPort = static_cast<int>(n.value);
        } else if (arg == "--gpib-address") {
            if (!value(v) || !parseAddresses(v, options.gpibAddresses, error)) return false;
        } else if (arg == "--host") {
            if (!value(v)) return false;
            options.host = v;
        } else if (arg == "--port") {
            if (!value(v)) return false;
            ParsedNumber n = parseReal(v);
            if (n.status != NumberStatus::Ok || n.value < 0 || n.value > 65535 ||
                n.value != static_cast<int>(n.value)) {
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
        } else if (arg == "--cal-code" || arg == "--cal-code-file") {
            if (!value(v)) return false;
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
    if (!options.tcp && !options.pty && !options.prologixPort && !options.prologixPty && !options.help) {
        *error = "--no-tcp without --pty or an adapter face leaves nothing to serve";
        return false;
    }
    if (codeFile) return readCalCodeFile(*codeFile, options.calCode, error);
    const char* fromEnvironment = std::getenv(kCalCodeVariable);
    if (codeGiven || !fromEnvironment || !*fromEnvironment) return true;
    if (std::string_view(fromEnvironment).size() > kMaxCalCode) {
        *error = std::string(kCalCodeVariable) + " is longer than " + std::to_string(kMaxCalCode) + " characters";
        return false;
    }
    options.calCode = fromEnvironment;
    return true;
}

}  // namespace qrvsim

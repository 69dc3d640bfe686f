/*
 * Probes the machine's serial terminals and GPIB boards with *IDN? and renders what it finds as
 * text or JSON. findResources opens one resource manager session, hands it to probeSerial for each
 * device from serialDevices and to probeBoard for each board number, then formats the collected
 * Found and Board records. Both probes open a short-lived session, set the short timeout and leave
 * the exchange to askIdentity. A probe that fails becomes part of the listing instead of an
 * exception.
 */
#include "find_resources.h"

#include <fcntl.h>
#include <glob.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kvisa.h"

namespace korvel_tool {
namespace {

// Long enough for a supply that is there to answer, short enough that 31
// empty addresses take seconds, not minutes.
constexpr ViUInt32 kProbeMs = 250;
constexpr unsigned kBoards = 16;
// With kProbeMs at 250, a board of 31 silent addresses costs about 31 x 0.25 = 7.75 seconds of
// read timeouts.
constexpr unsigned kAddresses = 31;

struct Found {
    std::string resource;
    std::string identity;  // empty: nothing answered
};

// Owns the resource manager session for one search; copying is deleted because a second owner
// would close the same session twice.
class Rm {
public:
    Rm() { viOpenDefaultRM(&rm_); }
    ~Rm() { viClose(rm_); }
    Rm(const Rm&) = delete;
    Rm& operator=(const Rm&) = delete;
    ViSession get() const { return rm_; }

private:
    ViSession rm_ = VI_NULL;
};

std::string trimmedLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// "*IDN?" on an open session; the reply without its line end, or empty.
std::string askIdentity(ViSession vi, const char* line) {
    ViUInt32 n = 0;
    if (viWrite(vi, reinterpret_cast<const ViByte*>(line), static_cast<ViUInt32>(std::strlen(line)), &n) < 0) return {};
    ViByte reply[257];
    ViUInt32 got = 0;
    const ViStatus st = viRead(vi, reply, 256, &got);
    // VISA errors are negative, so a read that ended with a positive success code, such as a full
    // buffer, still counts as an answer.
    if (st < 0 || got == 0) return {};
    std::string text(reinterpret_cast<char*>(reply), got);
    // Only printable text is shown; anything else was not an identity.
    for (char c : trimmedLineEnd(text))
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return {};
    // A reply of "A,B\r\n" gives "A,B"; a bare line end gives an empty string, which callers take
    // as no answer.
    return trimmedLineEnd(text);
}

bool isTerminal(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a modem's carrier, and O_NOCTTY keeps the port
    // from becoming the tool's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    // A /dev/ttyS* node can exist without a port behind it; reading its settings then fails, which
    // drops it from the list.
    const bool yes = isatty(fd) && tcgetattr(fd, &t) == 0;
    ::close(fd);
    return yes;
}

std::vector<std::string> serialDevices() {
    std::vector<std::string> out;
    for (const char* pattern : {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*"}) {
        glob_t g{};
        if (glob(pattern, 0, nullptr, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i)
                if (isTerminal(g.gl_pathv[i])) out.emplace_back(g.gl_pathv[i]);
        }
        globfree(&g);
    }
    return out;
}

// A serial device with the supply's own settings (19200 8N1, CR).
Found probeSerial(ViSession rm, const std::string& path) {
    Found f{"ASRL" + path + "::INSTR", {}};
    ViSession vi = VI_NULL;
    // A device that cannot be opened stays in the list with an empty identity.
    if (viOpen(rm, f.resource.c_str(), VI_NULL, VI_NULL, &vi) < 0) return f;
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, kProbeMs);
    viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 19200);
    viSetAttribute(vi, VI_ATTR_TERMCHAR, '\r');
    // The driver appends the termination character to each write, which is why the query is passed
    // without a line end.
    viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
    f.identity = askIdentity(vi, "*IDN?");
    viClose(vi);
    return f;
}

struct Board {
    unsigned number = 0;
    std::string info;
    bool usable = false;
    std::string failure;  // why the adapter could not be reached
    std::vector<Found> instruments;
};

Board probeBoard(ViSession rm, unsigned number) {
    Board b;
    b.number = number;
    char info[256];
    b.usable = kvGpibBoardInfo(static_cast<ViUInt16>(number), info, sizeof info) == VI_SUCCESS;
    // Copied before the check so that an unusable board still carries its text into the listing.
    b.info = info;
    if (!b.usable) return b;
    for (unsigned a = 0; a < kAddresses; ++a) {
        const std::string name = "GPIB" + std::to_string(number) + "::" + std::to_string(a) + "::INSTR";
        ViSession vi = VI_NULL;
        const ViStatus st = viOpen(rm, name.c_str(), VI_NULL, VI_NULL, &vi);
        if (st < 0) {
            // The adapter itself cannot be had: no address will do better.
            char text[256];
            viStatusDesc(VI_NULL, st, text);
            b.failure = text;
            return b;
        }
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, kProbeMs);
        const std::string identity = askIdentity(vi, "*IDN?");
        viClose(vi);
        // Silent addresses are left out, unlike silent serial devices, which findResources lists
        // as unanswered.
        if (!identity.empty()) b.instruments.push_back({name, identity});
    }
    return b;
}

}  // namespace

std::string findResources(bool json) {
    Rm rm;
    std::vector<Found> serial;
    for (const std::string& path : serialDevices()) serial.push_back(probeSerial(rm.get(), path));
    std::vector<Board> boards;
    for (unsigned n = 0; n < kBoards; ++n) {
        Board b = probeBoard(rm.get(), n);
        if (b.usable || n == 0) boards.push_back(std::move(b));
    }

    if (json) {
        nlohmann::json out;
        // Starting from an explicit array makes an empty result print as [] rather than null.
        out["serial"] = nlohmann::json::array();
        for (const Found& f : serial)
            out["serial"].push_back({{"resource", f.resource},
                                     {"identity", f.identity.empty() ? nlohmann::json() : nlohmann::json(f.identity)}});
        out["gpib"] = nlohmann::json::array();
        for (const Board& b : boards) {
            nlohmann::json j{{"board", b.number}, {"usable", b.usable}, {"info", b.info}};
            if (!b.failure.empty()) j["failure"] = b.failure;
            j["instruments"] = nlohmann::json::array();
            for (const Found& f : b.instruments)
                j["instruments"].push_back({{"resource", f.resource}, {"identity", f.identity}});
            out["gpib"].push_back(std::move(j));
        }
        return out.dump(2) + "\n";
    }
    std::string text;
    text += "Serial devices:\n";
    if (serial.empty()) text += "  (none)\n";
    for (const Found& f : serial)
        text += "  " + f.resource + "  " + (f.identity.empty() ? std::string("(no answer)") : f.identity) + "\n";
    for (const Board& b : boards) {
        text += "GPIB" + std::to_string(b.number) + ": " + b.info + "\n";
        if (!b.failure.empty()) text += "  cannot be reached: " + b.failure + "\n";
        // Said only after a complete scan: a board with a failure stopped early, so its silence
        // proves nothing.
        if (b.usable && b.failure.empty() && b.instruments.empty()) text += "  (no instrument answers *IDN?)\n";
        for (const Found& f : b.instruments) text += "  " + f.resource + "  " + f.identity + "\n";
    }
    return text;
}

}  // namespace korvel_tool

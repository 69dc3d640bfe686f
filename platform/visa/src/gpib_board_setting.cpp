/*
 * Finds the adapter setting behind a GPIB board number. lookupBoard stops at the first source that
 * knows the board, and environment and file text both pass through parseBoardValue, which checks
 * the characters, picks a row of the scheme table and lets that row's parser fill in a
 * BoardSetting. The map of bound boards is the state shared between threads, guarded by
 * boundMutex. The environment and the file are read anew when a lookup gets that far, so an edit
 * shows at the next one.
 */
#include "gpib_board_setting.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "rsrc_name.h"

namespace kvisa {
namespace {

// The refusal message in lookupConfig spells this limit out as 64 KiB; change both together.
constexpr size_t kMaxConfigBytes = 64 * 1024;
// Counts the whole value, scheme and colon included. The message in parseBoardValue repeats the
// number.
constexpr size_t kMaxValueLength = 240;
constexpr char kConfigName[] = "korvel/gpib.conf";

// Folds ASCII letters only, whatever the process locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The five-digit cap keeps v at 99999 or less, so it cannot overflow before the range check. `out`
// is written only on success, which lets a caller preset a default.
bool parsePort(std::string_view s, unsigned& out) {
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    out = v;
    return true;
}

// prologix:/abs/path or prologix:HOST[:PORT] (HOST may be [IPv6]).
bool parsePrologixAddress(std::string_view a, BoardSetting& r, std::string& why) {
    if (a.empty()) {
        why = "no address after 'prologix:' (a device path or HOST[:PORT])";
        return false;
    }
    if (a.front() == '/') {
        if (!validDevicePath(a)) {
            why = "the device path must be absolute and have no '..' component";
            return false;
        }
        r.kind = AdapterKind::PrologixSerial;
        r.devicePath.assign(a);
        return true;
    }
    // Catches ./ttyUSB0 and ../ttyUSB0, which would otherwise be taken for host names.
    if (a.front() == '.') {
        why = "a device must be named by its absolute path";
        return false;
    }
    HostAndRest split;
    switch (splitHostAndRest(a, split)) {
        case HostSplit::Ok: break;
        case HostSplit::UnclosedBracket: why = "an IPv6 address is missing its closing ']'"; return false;
        case HostSplit::NoColonAfterBracket: why = "expected ':PORT' after the bracketed address"; return false;
        case HostSplit::EmptyRest: why = "the port after ':' is empty"; return false;
    }
    const bool bracketed = !split.host.empty() && split.host.front() == '[';
    // A port holds no colon, so one left here points to an IPv6 address without brackets.
    // parsePort would refuse it too, but with a reason that blames the port.
    if (!bracketed && split.rest.find(':') != std::string_view::npos) {
        why = "an IPv6 address must be written in brackets, as [::1]:1234";
        return false;
    }
    if (!parseHostField(split.host, r.host, r.numericHost)) {
        why = bracketed ? "not an IPv6 address between the brackets"
                        : "the host name may hold only letters, digits, '.', '-' and '_'";
        return false;
    }
    const std::string_view portText = split.rest;
    // Set before parsing, so an address without a port keeps the default. An empty port after a
    // written colon was already refused as EmptyRest.
    r.port = kPrologixDefaultPort;
    if (!portText.empty() && !parsePort(portText, r.port)) {
        why = "the port must be a number from 1 to 65535";
        return false;
    }
    r.kind = AdapterKind::PrologixTcp;
    return true;
}

// vxi11:HOST[:INTERFACE] (HOST may be [IPv6]); INTERFACE gpib<n> or
// hpib[<n>], gpib0 when left out.
bool parseVxi11GatewayAddress(std::string_view a, BoardSetting& r, std::string& why) {
    HostAndRest split;
    switch (splitHostAndRest(a, split)) {
        case HostSplit::Ok: break;
        case HostSplit::UnclosedBracket: why = "an IPv6 address is missing its closing ']'"; return false;
        case HostSplit::NoColonAfterBracket:
        case HostSplit::EmptyRest: why = "expected ':INTERFACE' (such as gpib0) after the host"; return false;
    }
    if (split.host.empty()) {
        why = "no host after 'vxi11:' (HOST[:INTERFACE])";
        return false;
    }
    if (!parseHostField(split.host, r.host, r.numericHost)) {
        why = split.host.front() == '[' ? "not an IPv6 address between the brackets"
                                        : "the host name may hold only letters, digits, '.', '-' and '_' (IPv6 in "
                                          "brackets)";
        return false;
    }
    const std::string_view interface = split.hasRest ? split.rest : std::string_view("gpib0");
    std::string name;
    // Lower case makes GPIB0 and gpib0 the same interface, and so the same key().
    for (char c : interface) name.push_back(lower(c));
    // gpib needs a number after it, while hpib may stand alone.
    const bool gpib = name.rfind("gpib", 0) == 0 && name.size() > 4;
    const bool hpib = name.rfind("hpib", 0) == 0;
    // Up to five digits may follow the four-letter prefix. "gpib12" has size 6, so the loop checks
    // positions 4 and 5; "hpib" has size 4 and the loop has nothing to check.
    bool digits = name.size() >= 4 && name.size() - 4 <= 5;
    for (size_t i = 4; digits && i < name.size(); ++i) digits = name[i] >= '0' && name[i] <= '9';
    if (!(gpib || hpib) || !digits) {
        why = "the interface must be gpib<n> or hpib[<n>], such as gpib0";
        return false;
    }
    r.gatewayInterface = name;
    r.kind = AdapterKind::Vxi11Gateway;
    return true;
}

// One row per kind of adapter; a new scheme is a new row.
struct Scheme {
    // Must be lower case: parseBoardValue folds the written scheme before comparing.
    const char* name;
    // Gets the text after the first colon and a fresh BoardSetting; on false it must have set
    // `why`.
    bool (*parse)(std::string_view address, BoardSetting& out, std::string& why);
};
constexpr Scheme kSchemes[] = {
    {"prologix", parsePrologixAddress},
    {"vxi11", parseVxi11GatewayAddress},
};

std::string schemeList() {
    std::string s;
    for (const Scheme& sc : kSchemes) {
        if (!s.empty()) s += ", ";
        s += sc.name;
    }
    return s;
}

// Held for as long as the map or an iterator into it is in use.
std::mutex boundMutex;
// Built at first use, so the map exists even if a static initializer elsewhere calls in.
std::map<unsigned, BoardSetting>& boundBoards() {
    static std::map<unsigned, BoardSetting> bound;
    return bound;
}

// A relative or empty variable counts as unset. An empty result means there is no place to look,
// which lookupConfig reports as None.
std::string configPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/" + kConfigName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/" + kConfigName;
    return {};
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "GPIB<n>" in any letter case; false for anything else.
bool boardKey(std::string_view k, unsigned& board) {
    // Four letters and one to five digits: "GPIB12" has size 6 and gives 1, then 12. Unlike a
    // port, 0 is valid.
    if (k.size() < 5 || k.size() > 9) return false;
    for (size_t i = 0; i < 4; ++i)
        if (lower(k[i]) != "gpib"[i]) return false;
    unsigned v = 0;
    for (char c : k.substr(4)) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return false;
    board = v;
    return true;
}

// The file's line for `board`. A line that is neither blank, a comment nor
// `GPIB<n> = value` makes the whole file refused: what it meant is unknown,
// and it may have been meant for this board.
BoardLookup lookupConfig(unsigned board, BoardSetting& out, std::string& why) {
    const std::string path = configPath();
    if (path.empty()) return BoardLookup::None;
    // The "e" closes the descriptor on exec, so a child program does not inherit it.
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return BoardLookup::None;
    // The extra byte tells a full file from an oversized one: exactly 65536 bytes are accepted,
    // while anything longer yields 65537 and is refused.
    std::string text(kMaxConfigBytes + 1, '\0');
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    const std::string shown = configFileShown();
    if (n > kMaxConfigBytes) {
        why = shown + ": larger than 64 KiB";
        return BoardLookup::Malformed;
    }
    text.resize(n);
    std::string_view rest(text);
    unsigned lineNo = 0;
    BoardLookup result = BoardLookup::None;
    while (!rest.empty()) {
        ++lineNo;
        const size_t eol = rest.find('\n');
        // On a last line without a newline eol is npos, and substr then takes all that remains.
        std::string_view line = trim(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (line.empty() || line.front() == '#') continue;
        char where[64];
        std::snprintf(where, sizeof where, " line %u: ", lineNo);
        const size_t eq = line.find('=');
        unsigned lineBoard = 0;
        if (eq == std::string_view::npos || !boardKey(trim(line.substr(0, eq)), lineBoard)) {
            why = shown + where + "expected 'GPIB<board> = prologix:...'";
            return BoardLookup::Malformed;
        }
        // The first line for the board wins. The loop still goes on, to check the form of later
        // lines, but values for other boards and repeated lines are not parsed.
        if (lineBoard != board || result != BoardLookup::None) continue;
        BoardSetting s;
        std::string whyValue;
        if (!parseBoardValue(trim(line.substr(eq + 1)), s, whyValue)) {
            why = shown + where + whyValue;
            return BoardLookup::Malformed;
        }
        s.origin = shown + std::string(where, std::strlen(where) - 2);
        // A malformed line further down can still turn the result into Malformed, so callers must
        // go by the return value and not by `out`.
        out = std::move(s);
        result = BoardLookup::Adapter;
    }
    return result;
}

}  // namespace

// The registry in link_prologix.cpp finds live connections by this string. Text and origin stay
// out of it, as they may differ for one adapter.
std::string BoardSetting::key() const {
    if (kind == AdapterKind::PrologixSerial) {
        // /dev/serial/by-id/... and /dev/ttyUSB0 are one adapter: one
        // connection and one lock, whichever name reached it.
        char real[PATH_MAX];
        // A path that cannot be resolved, such as that of an unplugged device, is used as written.
        if (realpath(devicePath.c_str(), real) != nullptr) return std::string("prologix-serial:") + real;
        return "prologix-serial:" + devicePath;
    }
    if (kind == AdapterKind::Vxi11Gateway) return "vxi11:" + host + ":" + gatewayInterface;
    return "prologix-tcp:" + host + ":" + std::to_string(port);
}

bool parseBoardValue(std::string_view text, BoardSetting& out, std::string& why) {
    if (text.empty()) {
        why = "empty (expected prologix:/dev/ttyUSB0 or prologix:HOST[:PORT])";
        return false;
    }
    if (text.size() > kMaxValueLength) {
        why = "longer than 240 characters";
        return false;
    }
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The cast matters where char is signed: bytes from 0x80 up would be negative and compare
        // wrongly. Non-ASCII text is refused here too.
        if (u <= 0x20 || u >= 0x7F) {
            why = "contains a blank or a control character";
            return false;
        }
    }
    // Only the first colon splits: "prologix:lab:1234" gives the address "lab:1234".
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        why = "no scheme (expected prologix:/dev/ttyUSB0 or prologix:HOST[:PORT])";
        return false;
    }
    std::string scheme;
    for (char c : text.substr(0, colon)) scheme.push_back(lower(c));
    for (const Scheme& sc : kSchemes) {
        if (scheme != sc.name) continue;
        // A local copy keeps `out` untouched when the parser fails halfway.
        BoardSetting s;
        if (!sc.parse(text.substr(colon + 1), s, why)) return false;
        // Never empty after success; openLink relies on that to see that a board has an adapter.
        s.text = scheme + ":" + std::string(text.substr(colon + 1));
        out = std::move(s);
        return true;
    }
    why = "unknown kind of adapter '" + scheme.substr(0, 32) + "' (known: " + schemeList() + ")";
    return false;
}

BoardLookup lookupBoard(unsigned board, BoardSetting& out, std::string& why) {
    {
        std::lock_guard<std::mutex> guard(boundMutex);
        const auto it = boundBoards().find(board);
        if (it != boundBoards().end()) {
            // Copied under the lock, since bindBoard may replace the entry at any time.
            out = it->second;
            return BoardLookup::Adapter;
        }
    }
    char var[32];
    std::snprintf(var, sizeof var, "KORVEL_GPIB%u", board);
    const char* env = std::getenv(var);
    // A variable that is set but refused ends the lookup; the file is not tried in its place.
    if (env != nullptr) {
        BoardSetting s;
        std::string whyValue;
        if (!parseBoardValue(env, s, whyValue)) {
            why = std::string(var) + ": " + whyValue;
            return BoardLookup::Malformed;
        }
        s.origin = var;
        out = std::move(s);
        return BoardLookup::Adapter;
    }
    return lookupConfig(board, out, why);
}

// Replaces any earlier binding of the board. openAdapterIntfcLink calls it only once the adapter
// is open, so a failed open binds nothing.
void bindBoard(unsigned board, const BoardSetting& setting) {
    std::lock_guard<std::mutex> guard(boundMutex);
    boundBoards()[board] = setting;
}

// Must make the same choice as configPath, or messages would name the wrong file.
std::string configFileShown() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string("$XDG_CONFIG_HOME/") + kConfigName;
    return std::string("~/.config/") + kConfigName;
}

}  // namespace kvisa

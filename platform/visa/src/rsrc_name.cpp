// Accepted forms (prefixes and the class word in any letter case):
//   TCPIP[board]::host::port::SOCKET   host: a name, an IPv4 address, or an
//                                      IPv6 address in brackets; port 1..65535
//   TCPIP[board]::host[::device]::INSTR  VXI-11; device inst<n> (inst0 when
//                                      left out), or a gateway's GPIB device
//                                      gpib<n>,primary[,secondary] or
//                                      hpib<n>,primary (n may be left out)
//   ASRLn::INSTR                       n >= 1
//   ASRL/absolute/device/path::INSTR   no ".." component
//   GPIB[board]::primary[::secondary]::INSTR
//     primary 0..30; secondary 0..30 as VISA writes it in a name (the bus
//     address is 96 + secondary; the GPIB back end does that translation).
//   PRLGX-TCPIP[board]::host[::port]::INTFC   a Prologix-compatible Ethernet
//                                      adapter for GPIB board `board` (port 1234)
//   PRLGX-ASRL[board]::/device/path::INTFC     one on a serial device
// Anything else, including a missing or extra field, is refused: a name we
// would have to guess at could reach the wrong instrument.
#include "rsrc_name.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace kvisa {
namespace {

constexpr size_t kMaxNameLength = 240;  // canonical form plus ".lock" fits NAME_MAX
constexpr unsigned kMaxBoard = 65535;
constexpr size_t kMaxHostLength = 253;

// ASCII only, so the outcome does not depend on the process's locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithNocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z'); }
bool isHex(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Plain decimal digits only: no sign, no blanks, no base prefix.
bool parseDecimal(std::string_view s, unsigned max, unsigned& out) {
    // An empty field is not zero. Callers that allow a number to be left out test for that first.
    if (s.empty()) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (!isDigit(c)) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after every digit, so v stays below max * 10 + 10 and cannot overflow however
        // long the text is. Leading zeros pass: "007" gives 7.
        if (v > max) return false;
    }
    out = static_cast<unsigned>(v);
    return true;
}

// Splits at "::", keeping a bracketed field ("[::1]") whole.
bool splitFields(std::string_view s, std::vector<std::string_view>& fields) {
    // "TCPIP0::[::1]::5025::SOCKET" gives "TCPIP0", "[::1]", "5025" and "SOCKET". Two separators
    // in a row give an empty field, which the parsers refuse later. `fields` gets at least one
    // entry whenever this returns true.
    size_t start = 0;
    size_t i = 0;
    while (i < s.size()) {
        // Only a bracket that opens a field shields its colons; one further in is an ordinary
        // character. The loop resumes behind the closing bracket with `start` unmoved, so the
        // brackets stay part of the field.
        if (s[i] == '[' && i == start) {
            const size_t close = s.find(']', i);
            if (close == std::string_view::npos) return false;
            i = close + 1;
            continue;
        }
        // compare() stops at the end of the text, so a single colon in last place does not match
        // and stays in its field.
        if (s.compare(i, 2, "::") == 0) {
            fields.push_back(s.substr(start, i - start));
            i += 2;
            start = i;
            continue;
        }
        ++i;
    }
    fields.push_back(s.substr(start));
    return true;
}

}  // namespace

// A colon is not among the accepted characters, so an IPv6 address without brackets is refused
// here.
bool validPlainHost(std::string_view h) {
    if (h.empty() || h.size() > kMaxHostLength) return false;
    if (h.front() == '-' || h.front() == '.') return false;
    for (char c : h)
        if (!isAlnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// "[addr]" or "[addr%zone]": only what an IPv6 literal can contain.
bool validBracketedHost(std::string_view f, std::string_view& inner) {
    if (f.size() < 3 || f.front() != '[' || f.back() != ']') return false;
    inner = f.substr(1, f.size() - 2);
    const size_t pct = inner.find('%');
    const std::string_view addr = inner.substr(0, pct);
    if (addr.empty() || addr.find(':') == std::string_view::npos) return false;
    for (char c : addr)
        if (!isHex(c) && c != ':' && c != '.') return false;
    if (pct != std::string_view::npos) {
        const std::string_view zone = inner.substr(pct + 1);
        if (zone.empty()) return false;
        for (char c : zone)
            if (!isAlnum(c) && c != '_' && c != '.' && c != '-') return false;
    }
    return true;
}

bool parseHostField(std::string_view field, std::string& host, bool& numeric) {
    std::string_view text = field;
    const bool bracketed = !field.empty() && field.front() == '[';
    // For a bracketed field the check also moves `text` to the part between the brackets; for a
    // plain one `text` remains the whole field.
    if (bracketed ? !validBracketedHost(field, text) : !validPlainHost(field)) return false;
    // Reached only once the field has passed, so a refused field leaves `host` and `numeric` as
    // they were. The host is stored without brackets, the form the resolver takes, and the
    // canonical formats put them back.
    host.clear();
    for (char c : text) host.push_back(lower(c));
    numeric = bracketed;
    return true;
}

// Splits "host:rest" at the first colon outside a leading bracket pair: "[::1]:5025" gives host
// "[::1]" and rest "5025". The brackets stay on, as parseHostField() expects them, and neither
// part is validated here. Both are views into `text`, which must outlive `out`.
HostSplit splitHostAndRest(std::string_view text, HostAndRest& out) {
    out = {text, {}, false};
    size_t after = std::string_view::npos;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return HostSplit::UnclosedBracket;
        out.host = text.substr(0, close + 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return HostSplit::NoColonAfterBracket;
            after = close + 1;
        }
    } else {
        after = text.find(':');
        if (after != std::string_view::npos) out.host = text.substr(0, after);
    }
    if (after == std::string_view::npos) return HostSplit::Ok;
    out.rest = text.substr(after + 1);
    out.hasRest = true;
    // "host:" is reported apart from "host": hasRest is set in the first case although nothing
    // follows the colon.
    return out.rest.empty() ? HostSplit::EmptyRest : HostSplit::Ok;
}

// Looks at one component at a time, so "/dev/../x" is refused but "/dev/..x" is not. A lone "/" is
// too short to name a device.
bool validDevicePath(std::string_view p) {
    if (p.size() < 2 || p.front() != '/') return false;
    size_t start = 1;
    // With `<=` a path that ends in '/' gets one more round on an empty component, which passes.
    // After the last component `start` is size + 1 and the loop ends.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        if (p.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace {

bool formatCanonical(std::string& out, const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the whole text needs, so a result that did not fit is refused,
    // never cut short: two long names could otherwise shrink to the same one. The limit is tested
    // again although the input met it, because defaults written out make the name longer, as when
    // "inst0" is added.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf || static_cast<size_t>(n) > kMaxNameLength) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

bool parseTcpipHost(std::string_view boardText, std::string_view field, ResourceName& r) {
    // Without a board number r.board keeps the value that ResourceName starts with.
    if (!boardText.empty() && !parseDecimal(boardText, kMaxBoard, r.board)) return false;
    return parseHostField(field, r.host, r.numericHost);
}

bool parseTcpip(std::string_view boardText, const std::vector<std::string_view>& f, ResourceName& r) {
    // f[0] is the head with the prefix and board. The exact count is checked first, which makes
    // the fixed indexes below valid.
    if (f.size() != 4 || !iequals(f[3], "SOCKET")) return false;
    if (!parseTcpipHost(boardText, f[1], r)) return false;
    // parseDecimal() only has an upper bound, so port 0 needs its own test.
    if (!parseDecimal(f[2], 65535, r.port) || r.port == 0) return false;
    r.kind = LinkKind::Tcp;
    // The numbers are printed afresh, so "05025" and "5025" end in the same canonical name.
    return formatCanonical(r.canonical, r.numericHost ? "TCPIP%u::[%s]::%u::SOCKET" : "TCPIP%u::%s::%u::SOCKET",
                           r.board, r.host.c_str(), r.port);
}

// "inst0"; "gpib0,5", "gpib0,5,3", "hpib,7": a prefix, an optional board
// number, then for GPIB the primary and optional secondary address (0..30).
bool validVxiDevice(std::string_view d) {
    size_t digitsAt = 0;
    if (startsWithNocase(d, "inst"))
        digitsAt = 4;
    else if (startsWithNocase(d, "gpib") || startsWithNocase(d, "hpib"))
        digitsAt = 4;
    else
        return false;
    const bool gpib = !startsWithNocase(d, "inst");
    size_t comma = d.find(',');
    if (!gpib) {
        unsigned n = 0;
        // The number is required here: a bare "inst" leaves an empty string, which parseDecimal()
        // refuses.
        return comma == std::string_view::npos && parseDecimal(d.substr(digitsAt), kMaxBoard, n);
    }
    if (comma == std::string_view::npos) return false;
    unsigned n = 0;
    // In "hpib,7" the comma stands right at digitsAt, so there is no board number to check. In
    // "gpib0,5" the one character between them is parsed.
    if (comma > digitsAt && !parseDecimal(d.substr(digitsAt, comma - digitsAt), kMaxBoard, n)) return false;
    const std::string_view addresses = d.substr(comma + 1);
    const size_t second = addresses.find(',');
    // Without a second comma substr() takes everything that is left, so "gpib0,5" checks "5" here.
    if (!parseDecimal(addresses.substr(0, second), 30, n)) return false;
    // A third comma ends up inside the last number and fails there: "gpib0,5,3,1" tries to parse
    // "3,1".
    return second == std::string_view::npos || parseDecimal(addresses.substr(second + 1), 30, n);
}

bool parseVxi11(std::string_view boardText, const std::vector<std::string_view>& f, ResourceName& r) {
    // The class word is last with or without a device field, hence back() and not a fixed index.
    if ((f.size() != 3 && f.size() != 4) || !iequals(f.back(), "INSTR")) return false;
    if (!parseTcpipHost(boardText, f[1], r)) return false;
    // The default is written into the canonical name, so leaving out the device and spelling
    // "inst0" name the same resource.
    const std::string_view device = f.size() == 4 ? f[2] : std::string_view("inst0");
    if (!validVxiDevice(device)) return false;
    r.vxiDevice.clear();
    for (char c : device) r.vxiDevice.push_back(lower(c));
    r.kind = LinkKind::Vxi11;
    return formatCanonical(r.canonical, r.numericHost ? "TCPIP%u::[%s]::%s::INSTR" : "TCPIP%u::%s::%s::INSTR", r.board,
                           r.host.c_str(), r.vxiDevice.c_str());
}

// `rest` is what follows "ASRL" in the head, either a number or a path. A path that contains "::"
// has been split into more fields by now and fails the count.
bool parseAsrl(std::string_view rest, const std::vector<std::string_view>& f, ResourceName& r) {
    if (f.size() != 2 || !iequals(f[1], "INSTR")) return false;
    r.kind = LinkKind::Serial;
    if (!rest.empty() && rest.front() == '/') {
        if (!validDevicePath(rest)) return false;
        // Stored with its letter case intact, unlike a host, because file names on Linux are
        // case-sensitive.
        r.devicePath.assign(rest);
        r.asrlNumber = 0;
        return formatCanonical(r.canonical, "ASRL%s::INSTR", r.devicePath.c_str());
    }
    // A bare "ASRL" has an empty `rest` and is refused here as well.
    if (!parseDecimal(rest, kMaxBoard, r.asrlNumber) || r.asrlNumber == 0) return false;
    return formatCanonical(r.canonical, "ASRL%u::INSTR", r.asrlNumber);
}

bool parseGpib(std::string_view boardText, const std::vector<std::string_view>& f, ResourceName& r) {
    if ((f.size() != 3 && f.size() != 4) || !iequals(f.back(), "INSTR")) return false;
    if (!boardText.empty() && !parseDecimal(boardText, kMaxBoard, r.board)) return false;
    if (!parseDecimal(f[1], 30, r.gpibPrimary)) return false;
    r.kind = LinkKind::Gpib;
    if (f.size() == 4) {
        unsigned sec = 0;
        if (!parseDecimal(f[2], 30, sec)) return false;
        r.gpibSecondary = static_cast<int>(sec);
        return formatCanonical(r.canonical, "GPIB%u::%u::%u::INSTR", r.board, r.gpibPrimary, sec);
    }
    // -1 stands for no secondary address, since 0 is a valid one.
    r.gpibSecondary = -1;
    return formatCanonical(r.canonical, "GPIB%u::%u::INSTR", r.board, r.gpibPrimary);
}

// The head carries both the adapter type and the board, so the prefix decides which fields must
// follow. At least three fields are required before the branches, which makes f[1] valid in each
// of them.
bool parsePrologix(std::string_view head, const std::vector<std::string_view>& f, ResourceName& r) {
    if (f.size() < 3 || !iequals(f.back(), "INTFC")) return false;
    r.kind = LinkKind::AdapterIntfc;
    std::string_view boardText;
    if (startsWithNocase(head, "PRLGX-TCPIP")) {
        // 11 is the length of "PRLGX-TCPIP", so "PRLGX-TCPIP2" leaves "2" as the board text.
        boardText = head.substr(11);
        if (f.size() != 3 && f.size() != 4) return false;
        if (!parseHostField(f[1], r.host, r.numericHost)) return false;
        // Set first and overwritten only by an explicit port. The canonical name always spells the
        // port, so a name with "::1234" and one without it come out equal.
        r.port = 1234;
        if (f.size() == 4 && (!parseDecimal(f[2], 65535, r.port) || r.port == 0)) return false;
    } else if (startsWithNocase(head, "PRLGX-ASRL")) {
        boardText = head.substr(10);
        if (f.size() != 3 || !validDevicePath(f[1])) return false;
        r.adapterOnSerial = true;
        r.devicePath.assign(f[1]);
    } else {
        return false;
    }
    if (!boardText.empty() && !parseDecimal(boardText, kMaxBoard, r.board)) return false;
    // Both adapter types print the board, so this has to come after it is parsed.
    if (r.adapterOnSerial)
        return formatCanonical(r.canonical, "PRLGX-ASRL%u::%s::INTFC", r.board, r.devicePath.c_str());
    return formatCanonical(r.canonical,
                           r.numericHost ? "PRLGX-TCPIP%u::[%s]::%u::INTFC" : "PRLGX-TCPIP%u::%s::%u::INTFC", r.board,
                           r.host.c_str(), r.port);
}

}  // namespace

// Checks the characters, splits the fields and hands them to the parser that the prefix selects;
// each parser also builds the canonical name. Every refusal gives the same status, with no hint of
// which field was at fault.
ViStatus parseResourceName(const char* text, ResourceName& out) {
    if (text == nullptr) return VI_ERROR_INV_RSRC_NAME;
    const std::string_view name(text);
    if (name.empty() || name.size() > kMaxNameLength) return VI_ERROR_INV_RSRC_NAME;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Blanks, control characters and all bytes outside ASCII are refused up front, so the
        // parsers below see printable text only.
        if (u <= 0x20 || u >= 0x7F) return VI_ERROR_INV_RSRC_NAME;
    }
    // The fields are views into `text`; whatever outlasts this call is copied into strings of `r`.
    std::vector<std::string_view> fields;
    if (!splitFields(name, fields)) return VI_ERROR_INV_RSRC_NAME;

    // Parsers may fail with `r` half filled, so the result is built here and moved to `out` only
    // on success. A refused name leaves `out` untouched.
    ResourceName r;
    bool ok = false;
    const std::string_view head = fields.front();
    // The class word tells the two TCPIP forms apart: a name ending in INSTR goes to parseVxi11(),
    // and any other goes to parseTcpip(), which insists on SOCKET. That order matters, because the
    // second test alone would match both. substr() drops the prefix, so "TCPIP0" passes "0" as the
    // board. An unknown prefix leaves `ok` false.
    if (startsWithNocase(head, "PRLGX-"))
        ok = parsePrologix(head, fields, r);
    else if (startsWithNocase(head, "TCPIP") && iequals(fields.back(), "INSTR"))
        ok = parseVxi11(head.substr(5), fields, r);
    else if (startsWithNocase(head, "TCPIP"))
        ok = parseTcpip(head.substr(5), fields, r);
    else if (startsWithNocase(head, "ASRL"))
        ok = parseAsrl(head.substr(4), fields, r);
    else if (startsWithNocase(head, "GPIB"))
        ok = parseGpib(head.substr(4), fields, r);
    if (!ok) return VI_ERROR_INV_RSRC_NAME;
    out = std::move(r);
    return VI_SUCCESS;
}

}  // namespace kvisa

// Resource names: the strict parser and the canonical form.
#ifndef KVISA_RSRC_NAME_H
#define KVISA_RSRC_NAME_H

#include <string>
#include <string_view>

#include "kvisa.h"

namespace kvisa {

enum class LinkKind {
    Tcp,
    Serial,
    Gpib,
    // PRLGX-TCPIP / PRLGX-ASRL ...::INTFC: names a GPIB adapter for a board
    AdapterIntfc,
    Vxi11  // TCPIP[board]::host[::device]::INSTR
};

struct ResourceName {
    LinkKind kind = LinkKind::Tcp;
    unsigned board = 0;            // TCPIP and GPIB board number
    std::string host;              // TCPIP: without brackets, lower case
    bool numericHost = false;      // TCPIP: written in brackets (IPv6 literal)
    unsigned port = 0;             // TCPIP: 1..65535
    unsigned asrlNumber = 0;       // ASRLn: n >= 1; 0 for the device-path form
    std::string devicePath;        // ASRL<path>: absolute path
    unsigned gpibPrimary = 0;      // GPIB: 0..30
    int gpibSecondary = -1;        // GPIB: 0..30 as written in the name, -1 if absent
    bool adapterOnSerial = false;  // AdapterIntfc: PRLGX-ASRL (devicePath) rather than PRLGX-TCPIP
    std::string vxiDevice;         // TCPIP INSTR: "inst0", "gpib0,5", lower case
    std::string canonical;         // what VI_ATTR_RSRC_NAME reports
};

// VI_SUCCESS or VI_ERROR_INV_RSRC_NAME; `out` is filled only on success.
ViStatus parseResourceName(const char* text, ResourceName& out);

// The field rules the names use, shared with the GPIB board settings.
bool validPlainHost(std::string_view h);
// "[addr]" or "[addr%zone]"; `inner` is what is between the brackets.
bool validBracketedHost(std::string_view f, std::string_view& inner);
// Absolute, no ".." component.
bool validDevicePath(std::string_view p);

// A host field by those rules: "[IPv6]" (`numeric` set, the brackets left
// out of `host`) or a plain name; lower-cased into `host`. False, with
// `host` and `numeric` untouched, when it is neither.
bool parseHostField(std::string_view field, std::string& host, bool& numeric);

// "HOST" or "HOST:REST", HOST possibly "[IPv6]", whose colons do not split.
struct HostAndRest {
    std::string_view host;  // brackets kept
    std::string_view rest;  // after the ':'
    bool hasRest = false;   // a ':' followed the host
};
enum class HostSplit {
    Ok,
    UnclosedBracket,      // "[" with no "]"
    NoColonAfterBracket,  // "]" followed by anything but ':'
    EmptyRest             // a ':' with nothing after it
};
HostSplit splitHostAndRest(std::string_view text, HostAndRest& out);

}  // namespace kvisa

#endif

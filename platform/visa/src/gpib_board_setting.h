// Which adapter a GPIB board is, and where that was said. A board's setting
// comes, first found wins, from: a PRLGX-...::INTFC name opened by this
// process; the environment (KORVEL_GPIB<board>); the configuration file
// ($XDG_CONFIG_HOME/korvel/gpib.conf, else ~/.config/korvel/gpib.conf).
//
// A setting is `scheme:address`. Each scheme is one row of a table in the
// .cpp (its name and its address parser), so another kind of adapter is one
// more row:
//   prologix:/dev/ttyUSB0        a Prologix-compatible adapter on a terminal
//   prologix:HOST[:PORT]         the Ethernet model (port 1234 by default;
//                                an IPv6 address in brackets)
//   vxi11:HOST[:INTERFACE]       a VXI-11 LAN-to-GPIB gateway; GPIB<b>::N is
//                                its device INTERFACE,N (gpib0 by default)
#ifndef KVISA_GPIB_BOARD_SETTING_H
#define KVISA_GPIB_BOARD_SETTING_H

#include <string>
#include <string_view>

#include "kvisa.h"

namespace kvisa {

enum class AdapterKind {
    PrologixSerial,
    PrologixTcp,
    Vxi11Gateway
};

struct BoardSetting {
    AdapterKind kind = AdapterKind::PrologixTcp;
    std::string devicePath;        // PrologixSerial
    std::string host;              // PrologixTcp: without brackets
    bool numericHost = false;      // PrologixTcp: written in brackets
    unsigned port = 0;             // PrologixTcp
    std::string gatewayInterface;  // Vxi11Gateway: gpib0, hpib, ...
    std::string text;              // the setting in its written form, "prologix:/dev/ttyUSB0"
    std::string origin;            // where it came from, "KORVEL_GPIB0"
    // Names the adapter itself, the same for every board and origin that
    // reaches it: sessions meet on one connection through it.
    std::string key() const;
};

constexpr unsigned kPrologixDefaultPort = 1234;

// One value, as written after `KORVEL_GPIB<n>=`. On failure `why` says what
// is wrong in a few words and `out` is untouched.
bool parseBoardValue(std::string_view text, BoardSetting& out, std::string& why);

enum class BoardLookup {
    Adapter,    // `out` holds the board's adapter
    None,       // nothing configured for this board
    Malformed,  // a setting exists and is refused; `why` says what is wrong and where
};

BoardLookup lookupBoard(unsigned board, BoardSetting& out, std::string& why);

// What a PRLGX-...::INTFC open did: later GPIB<board> names of this process
// go through that adapter.
void bindBoard(unsigned board, const BoardSetting& setting);

// The configuration file's path as the user would write it (for messages).
std::string configFileShown();

}  // namespace kvisa

#endif

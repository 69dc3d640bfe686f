// The supply's LAN settings, LAN indicator and slave-link baud rate: the
// header "SYST", the caller's suffix, a tail, and a value or a query.
#include "korvel.h"
#include "transaction.h"

using namespace korvel;

namespace {

// The position moves from 2 to 3 only after the tail, so a suffix that is null, holds a refused
// character or leaves no room for the tail is reported as parameter 2. What the caller adds to the
// returned builder counts against parameter 3. Suffix "2" with the tail ":NET:PORT " and port 5025
// becomes SYST2:NET:PORT 5025.
LineBuilder header(ViConstString suffix, const char* tail) {
    LineBuilder built = line("SYST");
    built.arg(2).callerText(suffix).text(tail).arg(3);
    return built;
}

// The value passes through callerText(), so a null pointer, a semicolon or a control character in
// it comes back as parameter 3, while spaces and commas go through.
ViStatus setText(ViSession vi, ViConstString suffix, const char* tail, ViConstString value) {
    return command(vi, header(suffix, tail).callerText(value));
}

// Convert is deduced, so each query passes the converter that fits its output pointer: text(),
// int32(), real() or low16().
template <class Convert>
ViStatus ask(ViSession vi, ViConstString suffix, const char* tail, Convert&& convert) {
    return query(vi, header(suffix, tail), convert);
}

}  // namespace

extern "C" {

// clang-format off
ViStatus KORVEL_ConfigIp(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:IP ", v); }
// The space that ends each of the setting tails parts the header from the value; the query tails
// end in a question mark instead.
ViStatus KORVEL_ConfigMask(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:MASK ", v); }
ViStatus KORVEL_ConfigGate(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:GATE ", v); }
ViStatus KORVEL_ConfigDNS(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:DNS ", v); }
ViStatus KORVEL_ConfigHost(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:HOST ", v); }
ViStatus KORVEL_ConfigDesc(ViSession vi, ViConstString s, ViConstString v) { return setText(vi, s, ":NET:DESC ", v); }
ViStatus KORVEL_ConfigPort(ViSession vi, ViConstString s, ViInt32 port) { return command(vi, header(s, ":NET:PORT ").integer(port)); }
// real() writes six decimals, so 9600 goes out as 9600.000000.
ViStatus KORVEL_ConfigSlaveBaud(ViSession vi, ViConstString s, ViReal64 baud) { return command(vi, header(s, ":SLAVEBAUD ").real(baud)); }
// The unsigned 16-bit value widens to long without a sign, so 65535 is written as 65535 and not as
// -1.
ViStatus KORVEL_ConfigAutoIP(ViSession vi, ViConstString s, ViUInt16 v) { return command(vi, header(s, ":NET:AUTOIP ").integer(v)); }
ViStatus KORVEL_ConfigDHCPMode(ViSession vi, ViConstString s, ViUInt16 v) { return command(vi, header(s, ":NET:DHCPMODE ").integer(v)); }
// clang-format on
ViStatus KORVEL_ConfigLANLED(ViSession vi, ViConstString s, ViBoolean blink) {
    // Any nonzero blink means on, and the state is sent as a fixed word, not as a number.
    return command(vi, header(s, ":NET:LANLED ").text(blink != 0 ? "BLINKON" : "BLINKOFF"));
}

// clang-format off
ViStatus KORVEL_IpQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:IP?", text(out)); }
ViStatus KORVEL_MaskQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:MASK?", text(out)); }
ViStatus KORVEL_GateQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:GATE?", text(out)); }
ViStatus KORVEL_DNSQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:DNS?", text(out)); }
ViStatus KORVEL_HostQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:HOST?", text(out)); }
ViStatus KORVEL_DescQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:DESC?", text(out)); }
ViStatus KORVEL_MACQuery(ViSession vi, ViConstString s, ViChar out[]) { return ask(vi, s, ":NET:MAC?", text(out)); }
ViStatus KORVEL_PortQuery(ViSession vi, ViConstString s, ViInt32* port) { return ask(vi, s, ":NET:PORT?", int32(port)); }
ViStatus KORVEL_SlaveBaudQuery(ViSession vi, ViConstString s, ViReal64* baud) { return ask(vi, s, ":SLAVEBAUD?", real(baud)); }
ViStatus KORVEL_AutoIPQuery(ViSession vi, ViConstString s, ViUInt16* v) { return ask(vi, s, ":NET:AUTOIP?", low16(v)); }
ViStatus KORVEL_DHCPModeQuery(ViSession vi, ViConstString s, ViUInt16* v) { return ask(vi, s, ":NET:DHCPMODE?", low16(v)); }
ViStatus KORVEL_LANLEDQuery(ViSession vi, ViConstString s, ViBoolean* v) { return ask(vi, s, ":NET:LANLED?", low16(v)); }
// clang-format on

}  // extern "C"

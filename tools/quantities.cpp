#include "quantities.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "exit_codes.h"
#include "number_text.h"

namespace korvel_tool {

std::string jsonText(const nlohmann::ordered_json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

double realArgument(const std::string& text, const char* what) {
    if (auto value = parseReal(text)) return *value;
    throw Failure(kUsage, std::string(what) + ": '" + text + "' is not a finite number");
}

long integerArgument(const std::string& text, long lo, long hi, const char* what) {
    if (auto value = parseInteger(text, lo, hi)) return *value;
    throw Failure(kUsage, std::string(what) + ": '" + text + "' is not a whole number from " + std::to_string(lo) +
                              " to " + std::to_string(hi));
}

bool switchArgument(const std::string& text, const char* what) {
    if (auto value = parseSwitch(text)) return *value;
    throw Failure(kUsage, std::string(what) + ": '" + text + "' is not on or off");
}

std::string safeTextArgument(const std::string& text, const char* what) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ';' || byte < 0x20 || byte == 0x7F)
            throw Failure(kUsage, std::string(what) + ": refused, a ';' or control character would chain commands");
    }
    return text;
}

namespace {

// The header suffix of the network and calibration-date commands: none, the
// plain "SYST" and "CAL" headers.
constexpr const char* kNoSuffix = "";

Value real(double v) { return {formatReal(v), v}; }
Value integer(long v) { return {std::to_string(v), v}; }
Value onOff(bool on) { return {on ? "on" : "off", on}; }

// Text replies keep the supply's line end; a script wants the words only.
Value text(const char* reply) {
    std::string s(reply);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return {s, s};
}

Value pair(double first, double second, const char* firstKey, const char* secondKey) {
    Value v{formatReal(first) + " " + formatReal(second), nlohmann::ordered_json::object()};
    v.json[firstKey] = first;
    v.json[secondKey] = second;
    return v;
}

template <ViStatus (*Query)(ViSession, ViReal64*)>
Value realQuery(SupplySession& s) {
    ViReal64 v = 0;
    s.check(Query(s.vi(), &v), "reading");
    return real(v);
}

template <ViStatus (*Query)(ViSession, ViUInt8*, ViChar*)>
Value registerQuery(SupplySession& s) {
    ViUInt8 v = 0;
    ViChar words[256] = {};
    s.check(Query(s.vi(), &v, words), "reading");
    Value out{words, nlohmann::ordered_json::object()};
    out.json["value"] = v;
    out.json["text"] = words;
    return out;
}

template <ViStatus (*Query)(ViSession, ViConstString, ViChar*)>
Value textQuery(SupplySession& s) {
    ViChar reply[257] = {};
    s.check(Query(s.vi(), kNoSuffix, reply), "reading");
    return text(reply);
}

template <ViStatus (*Command)(ViSession, ViReal64)>
void realCommand(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), a[0].real), "sending");
}

template <ViStatus (*Command)(ViSession, ViUInt8)>
void maskCommand(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), static_cast<ViUInt8>(a[0].integer)), "sending");
}

template <ViStatus (*Command)(ViSession, ViInt16)>
void countCommand(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), static_cast<ViInt16>(a[0].integer)), "sending");
}

template <ViStatus (*Command)(ViSession, ViConstString, ViConstString)>
void textCommand(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), kNoSuffix, a[0].text.c_str()), "sending");
}

template <ViStatus (*Command)(ViSession, ViConstString, ViUInt16)>
void word16Command(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), kNoSuffix, static_cast<ViUInt16>(a[0].integer)), "sending");
}

template <ViStatus (*Query)(ViSession, ViConstString, ViUInt16*)>
Value word16Query(SupplySession& s) {
    ViUInt16 v = 0;
    s.check(Query(s.vi(), kNoSuffix, &v), "reading");
    return integer(v);
}

template <ViStatus (*Command)(ViSession, ViConstString, ViReal64, ViReal64, ViReal64)>
void dateCommand(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(Command(s.vi(), kNoSuffix, a[0].real, a[1].real, a[2].real), "sending");
}

void setOutput(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_OutState(s.vi(), a[0].integer != 0 ? 1 : 0), "sending");
}

void setLimits(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_ConfigSoftLimits(s.vi(), a[0].real, a[1].real), "sending");
}

void setPowerOn(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_ConfigPowerOn(s.vi(), a[0].real, a[1].real, a[2].real), "sending");
}

void setProtection(SupplySession& s, const std::vector<Parsed>& a) {
    const std::string& word = a[0].text;
    if (word == "normal") return s.check(KORVEL_NormalMode(s.vi()), "sending");
    if (word == "volt") return s.check(KORVEL_VoltMode(s.vi(), VI_FALSE), "sending");
    s.check(KORVEL_CurrMode(s.vi(), VI_FALSE), "sending");
}

void setPort(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_ConfigPort(s.vi(), kNoSuffix, static_cast<ViInt32>(a[0].integer)), "sending");
}

void setSlaveBaud(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_ConfigSlaveBaud(s.vi(), kNoSuffix, a[0].real), "sending");
}

void setLanLed(SupplySession& s, const std::vector<Parsed>& a) {
    s.check(KORVEL_ConfigLANLED(s.vi(), kNoSuffix, a[0].integer != 0 ? 1 : 0), "sending");
}

Value getOutput(SupplySession& s) {
    ViBoolean on = 0;
    s.check(KORVEL_OutStateQuery(s.vi(), &on), "reading");
    return onOff(on != 0);
}

Value getLimits(SupplySession& s) {
    ViReal64 volts = 0, amps = 0;
    s.check(KORVEL_SoftLimitsQuery(s.vi(), &volts, &amps), "reading");
    return pair(volts, amps, "voltage", "current");
}

Value getRatings(SupplySession& s) {
    ViReal64 volts = 0, amps = 0;
    s.check(KORVEL_ModelQuery(s.vi(), &volts, &amps), "reading");
    return pair(volts, amps, "voltage", "current");
}

Value getPowerOn(SupplySession& s) {
    ViReal64 volts = 0, amps = 0, ovp = 0;
    s.check(KORVEL_PowerOnQuery(s.vi(), &volts, &amps, &ovp), "reading");
    Value v{formatReal(volts) + " " + formatReal(amps) + " " + formatReal(ovp), nlohmann::ordered_json::object()};
    v.json["voltage"] = volts;
    v.json["current"] = amps;
    v.json["ovp"] = ovp;
    return v;
}

template <ViStatus (*Query)(ViSession, ViInt16*)>
Value countQuery(SupplySession& s) {
    ViInt16 count = 0;
    s.check(Query(s.vi(), &count), "reading");
    return integer(count);
}

Value getMode(SupplySession& s) {
    ViInt16 mode = 0;
    s.check(KORVEL_ModeQuery(s.vi(), &mode), "reading");
    return mode == 1 ? Value{"CC", "CC"} : Value{"CV", "CV"};
}

Value getProtection(SupplySession& s) {
    ViUInt8 mask = 0;
    ViChar words[256] = {};
    s.check(KORVEL_ProtEventEnableQuery(s.vi(), &mask, words), "reading");
    // The protection enable register is where the mode lives: foldback
    // (bit 6) with constant current (bit 1) is voltage mode, without it
    // current mode, no foldback normal.
    const char* mode = (mask & 0x40) == 0 ? "normal" : ((mask & 0x02) != 0 ? "volt" : "curr");
    return {mode, mode};
}

Value getIdentity(SupplySession& s) {
    ViChar reply[257] = {};
    s.check(KORVEL_idQuery(s.vi(), reply), "reading");
    return text(reply);
}

Value getRevision(SupplySession& s) {
    ViChar driver[257] = {}, firmware[257] = {};
    s.check(KORVEL_revisionQuery(s.vi(), driver, firmware), "reading");
    std::string fw = text(firmware).text;
    while (!fw.empty() && fw.front() == ' ') fw.erase(0, 1);
    Value v{"driver " + std::string(driver) + "; firmware " + fw, nlohmann::ordered_json::object()};
    v.json["driver"] = driver;
    v.json["firmware"] = fw;
    return v;
}

Value getErrors(SupplySession& s) {
    const std::vector<ErrorEntry> entries = s.drainErrors();
    Value v{"", nlohmann::ordered_json::array()};
    for (const ErrorEntry& e : entries) {
        if (!v.text.empty()) v.text += "\n";
        v.text += std::to_string(e.code) + ", " + e.text;
        v.json.push_back({{"code", e.code}, {"text", e.text}});
    }
    if (entries.empty()) v.text = "0, No error";
    return v;
}

Value getPort(SupplySession& s) {
    ViInt32 port = 0;
    s.check(KORVEL_PortQuery(s.vi(), kNoSuffix, &port), "reading");
    return integer(port);
}

Value getSlaveBaud(SupplySession& s) {
    ViReal64 baud = 0;
    s.check(KORVEL_SlaveBaudQuery(s.vi(), kNoSuffix, &baud), "reading");
    return real(baud);
}

Value getLanLed(SupplySession& s) {
    ViBoolean blink = 0;
    s.check(KORVEL_LANLEDQuery(s.vi(), kNoSuffix, &blink), "reading");
    return onOff(blink != 0);
}

Value getTerminator(SupplySession& s) {
    ViInt32 choice = 0;
    s.check(KORVEL_TermQuery(s.vi(), kNoSuffix, &choice), "reading");
    return integer(choice);
}

const Setting kSettings[] = {
    {"volt", "VOLTS", "programmed voltage", "r", realCommand<KORVEL_GenerateDCVolt>},
    {"curr", "AMPS", "programmed current", "r", realCommand<KORVEL_GenerateDCCurr>},
    {"ovp", "VOLTS", "over-voltage protection level", "r", realCommand<KORVEL_ConfigOVP>},
    {"output", "on|off", "output switch", "s", setOutput},
    {"limits", "VOLTS AMPS", "soft limits of voltage and current", "rr", setLimits},
    {"delay", "SECONDS", "protection delay", "r", realCommand<KORVEL_ConfigProtDelay>},
    {"volt-avg", "COUNT", "voltage measurement averaging", "c", countCommand<KORVEL_ConfigVoltAve>},
    {"curr-avg", "COUNT", "current measurement averaging", "c", countCommand<KORVEL_ConfigCurrAve>},
    {"protection", "normal|volt|curr", "protection mode (foldback and its enable bits)", "e", setProtection},
    {"trig-volt", "VOLTS", "voltage applied at the next trigger", "r", realCommand<KORVEL_ConfigDCVolt>},
    {"trig-curr", "AMPS", "current applied at the next trigger", "r", realCommand<KORVEL_ConfigDCCurr>},
    {"power-on", "VOLTS AMPS OVP", "power-on settings (stored in calibration memory)", "rrr", setPowerOn},
    {"ese", "MASK", "standard event status enable register", "m", maskCommand<KORVEL_ConfigStandEventEnable>},
    {"sre", "MASK", "service request enable register", "m", maskCommand<KORVEL_ConfigSerReqEnable>},
    {"prot-enable", "MASK", "protection event enable register", "m", maskCommand<KORVEL_ConfigProtEventEnable>},
    {"last-cal", "F1 F2 F3", "last calibration date", "rrr", dateCommand<KORVEL_ConfigLastCalDate>},
    {"next-cal", "F1 F2 F3", "next calibration date", "rrr", dateCommand<KORVEL_ConfigNextCalDate>},
    {"ip", "ADDRESS", "LAN address", "t", textCommand<KORVEL_ConfigIp>},
    {"mask", "MASK", "subnet mask", "t", textCommand<KORVEL_ConfigMask>},
    {"gate", "ADDRESS", "gateway", "t", textCommand<KORVEL_ConfigGate>},
    {"dns", "ADDRESS", "name server", "t", textCommand<KORVEL_ConfigDNS>},
    {"host", "NAME", "host name", "t", textCommand<KORVEL_ConfigHost>},
    {"desc", "TEXT", "description", "t", textCommand<KORVEL_ConfigDesc>},
    {"port", "PORT", "socket port", "p", setPort},
    {"slave-baud", "BAUD", "baud rate of the link to slave units", "r", setSlaveBaud},
    {"autoip", "SETTING", "automatic addressing", "w", word16Command<KORVEL_ConfigAutoIP>},
    {"dhcp", "MODE", "DHCP mode", "w", word16Command<KORVEL_ConfigDHCPMode>},
    {"lanled", "on|off", "blinking of the LAN indicator", "s", setLanLed},
};

const Reading kReadings[] = {
    {"volt", "programmed voltage", realQuery<KORVEL_OutputVoltQuery>},
    {"curr", "programmed current", realQuery<KORVEL_OutputCurrQuery>},
    {"ovp", "over-voltage protection level", realQuery<KORVEL_OutputOVPQuery>},
    {"output", "output switch (on, off)", getOutput},
    {"meas-volt", "measured voltage", realQuery<KORVEL_MeasureDCVolt>},
    {"meas-curr", "measured current", realQuery<KORVEL_MeasureDCCurr>},
    {"mode", "regulation: CV or CC", getMode},
    {"limits", "soft limits: volts amps", getLimits},
    {"ratings", "rated voltage and current: volts amps", getRatings},
    {"delay", "protection delay", realQuery<KORVEL_protDelayQuery>},
    {"volt-avg", "voltage measurement averaging", countQuery<KORVEL_measVoltAveQuery>},
    {"curr-avg", "current measurement averaging", countQuery<KORVEL_measCurrAveQuery>},
    {"protection", "protection mode: normal, volt or curr", getProtection},
    {"power-on", "power-on settings: volts amps ovp", getPowerOn},
    {"idn", "identification", getIdentity},
    {"revision", "driver and firmware revisions", getRevision},
    {"errors", "every entry of the error queue (reading empties it)", getErrors},
    {"stb", "status byte", registerQuery<KORVEL_StatusByteQuery>},
    {"sre", "service request enable register", registerQuery<KORVEL_ServiceReqEnableQuery>},
    {"esr", "standard event status register (reading clears it)", registerQuery<KORVEL_StandEventQuery>},
    {"ese", "standard event status enable register", registerQuery<KORVEL_StandEventEnableQuery>},
    {"prot-event", "protection event register (reading clears it)", registerQuery<KORVEL_ProtEventQuery>},
    {"prot-enable", "protection event enable register", registerQuery<KORVEL_ProtEventEnableQuery>},
    {"prot-cond", "protection condition register", registerQuery<KORVEL_ProtCondQuery>},
    {"last-cal", "last calibration date, as the supply writes it", textQuery<KORVEL_LastCalDateQuery>},
    {"next-cal", "next calibration date, as the supply writes it", textQuery<KORVEL_NextCalDateQuery>},
    {"ip", "LAN address", textQuery<KORVEL_IpQuery>},
    {"mask", "subnet mask", textQuery<KORVEL_MaskQuery>},
    {"gate", "gateway", textQuery<KORVEL_GateQuery>},
    {"dns", "name server", textQuery<KORVEL_DNSQuery>},
    {"host", "host name", textQuery<KORVEL_HostQuery>},
    {"desc", "description", textQuery<KORVEL_DescQuery>},
    {"mac", "MAC address", textQuery<KORVEL_MACQuery>},
    {"port", "socket port", getPort},
    {"slave-baud", "baud rate of the link to slave units", getSlaveBaud},
    {"autoip", "automatic addressing", word16Query<KORVEL_AutoIPQuery>},
    {"dhcp", "DHCP mode", word16Query<KORVEL_DHCPModeQuery>},
    {"lanled", "blinking of the LAN indicator (on, off)", getLanLed},
    {"term", "the supply's line terminator (1 CR, 2 LF)", getTerminator},
};

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::span<const Setting> settings() { return kSettings; }
std::span<const Reading> readings() { return kReadings; }

std::vector<Parsed> parseSettingArguments(const Setting& setting, const std::vector<std::string>& values) {
    const std::size_t count = std::strlen(setting.kinds);
    if (values.size() != count)
        throw Failure(kUsage, std::string("set ") + setting.name + " takes " + setting.arguments);
    std::vector<Parsed> parsed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& v = values[i];
        Parsed& p = parsed[i];
        switch (setting.kinds[i]) {
            case 'r': p.real = realArgument(v, setting.name); break;
            case 's': p.integer = switchArgument(v, setting.name) ? 1 : 0; break;
            case 'm': p.integer = integerArgument(v, 0, 255, setting.name); break;
            case 'c': p.integer = integerArgument(v, -32768, 32767, setting.name); break;
            case 'w': p.integer = integerArgument(v, 0, 65535, setting.name); break;
            case 'p': p.integer = integerArgument(v, 1, 65535, setting.name); break;
            case 't': p.text = safeTextArgument(v, setting.name); break;
            case 'e':
                // The words of the setting are its argument text, "a|b|c".
                for (std::string_view rest = setting.arguments; !rest.empty();) {
                    const std::size_t bar = rest.find('|');
                    const std::string_view word = rest.substr(0, bar);
                    if (strcasecmp(std::string(word).c_str(), v.c_str()) == 0) p.text = word;
                    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
                }
                if (p.text.empty())
                    throw Failure(kUsage,
                                  std::string(setting.name) + ": '" + v + "' is not one of " + setting.arguments);
                break;
        }
    }
    return parsed;
}

const Setting* findSetting(const std::string& name) {
    for (const Setting& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

const Reading* findReading(const std::string& name) {
    for (const Reading& r : kReadings)
        if (name == r.name) return &r;
    return nullptr;
}

std::string settingsHelp() {
    std::string help = "Settings (the error queue is read afterwards):\n";
    for (const Setting& s : kSettings)
        help += "  " + padded(std::string(s.name) + " " + s.arguments, 30) + s.help + "\n";
    return help;
}

std::string readingsHelp() {
    std::string help = "Readings:\n";
    for (const Reading& r : kReadings) help += "  " + padded(r.name, 14) + r.help + "\n";
    return help;
}

}  // namespace korvel_tool

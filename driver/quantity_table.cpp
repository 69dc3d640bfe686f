// The supply's quantities, one row each: name, fields, and the driver calls
// that set and read it. A new quantity is one row here.
#include "quantity_table.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "error_queue.h"
#include "transaction.h"

namespace korvel {

namespace {

// The header suffix of the network and calibration-date commands: none, the
// plain "SYST" and "CAL" headers.
constexpr const char* kNoSuffix = "";

// Counts the driver carries as a signed 16-bit number; averaging needs one
// sample at least.
constexpr double kMaxCount = INT16_MAX;
// The tops of an unsigned 8-bit register and an unsigned 16-bit word. maskCommand() and
// word16Command() narrow to these types, so a higher bound here would let values wrap there.
constexpr double kMaxRegister = UINT8_MAX;
constexpr double kMaxWord16 = UINT16_MAX;

// clang-format off
#define REAL_FIELD(key, label, unit, range) {key, label, KORVEL_KIND_REAL, unit, range, 0.0, 0.0, "", ""}
// The bounds take in every finite double, so such a field has no limit of its own.
#define ANY_REAL(key, label, unit) {key, label, KORVEL_KIND_REAL, unit, KORVEL_RANGE_NONE, -DBL_MAX, DBL_MAX, "", ""}
#define WHOLE(key, label, min, max) {key, label, KORVEL_KIND_INTEGER, "", KORVEL_RANGE_FIXED, min, max, "", ""}
#define REGISTER(key) {key, "MASK", KORVEL_KIND_REGISTER, "", KORVEL_RANGE_FIXED, 0.0, kMaxRegister, "", ""}
// Bounds 0 and 1 match the numbers that onOff() reports; the switch setters treat any nonzero
// number as on.
#define SWITCH(key) {key, "on|off", KORVEL_KIND_SWITCH, "", KORVEL_RANGE_NONE, 0.0, 1.0, "", ""}
#define TEXT(key, label) {key, label, KORVEL_KIND_TEXT, "", KORVEL_RANGE_NONE, 0.0, 0.0, "", ""}

// The same unit appears with different ranges, so choose an array by its range as well: kVolt
// names the soft-limit range, kRatedVolt the rating range, and kMeasured no range.
const KORVEL_Field kVolt[] = {REAL_FIELD("voltage", "VOLTS", "V", KORVEL_RANGE_SOFT_LIMIT_VOLT)};
const KORVEL_Field kCurr[] = {REAL_FIELD("current", "AMPS", "A", KORVEL_RANGE_SOFT_LIMIT_CURR)};
const KORVEL_Field kOvp[] = {REAL_FIELD("ovp", "VOLTS", "V", KORVEL_RANGE_OVP_HEADROOM)};
const KORVEL_Field kRatedVolt[] = {REAL_FIELD("voltage", "VOLTS", "V", KORVEL_RANGE_RATING_VOLT)};
const KORVEL_Field kRatedCurr[] = {REAL_FIELD("current", "AMPS", "A", KORVEL_RANGE_RATING_CURR)};
const KORVEL_Field kMeasured[] = {ANY_REAL("voltage", "VOLTS", "V")};
const KORVEL_Field kMeasuredCurr[] = {ANY_REAL("current", "AMPS", "A")};
const KORVEL_Field kLimits[] = {REAL_FIELD("voltage", "VOLTS", "V", KORVEL_RANGE_RATING_VOLT),
                                REAL_FIELD("current", "AMPS", "A", KORVEL_RANGE_RATING_CURR)};
const KORVEL_Field kRatings[] = {ANY_REAL("voltage", "VOLTS", "V"), ANY_REAL("current", "AMPS", "A")};
// The field order is the argument order of KORVEL_ConfigPowerOn, because setPowerOn() passes
// real[0], real[1] and real[2] straight on.
const KORVEL_Field kPowerOn[] = {REAL_FIELD("voltage", "VOLTS", "V", KORVEL_RANGE_RATING_VOLT),
                                 REAL_FIELD("current", "AMPS", "A", KORVEL_RANGE_RATING_CURR),
                                 REAL_FIELD("ovp", "OVP", "V", KORVEL_RANGE_OVP_HEADROOM)};
const KORVEL_Field kOutput[] = {SWITCH("output")};
const KORVEL_Field kLanLed[] = {SWITCH("blink")};
const KORVEL_Field kDelay[] = {ANY_REAL("delay", "SECONDS", "s")};
const KORVEL_Field kAveraging[] = {WHOLE("count", "COUNT", 1.0, kMaxCount)};
// The words count from 0 and the bounds cover their indexes: normal 0, volt 1, curr 2.
// setProtection() and getProtection() use the same numbers, so a change of order must reach all
// three.
const KORVEL_Field kProtection[] = {{"mode", "normal|volt|curr", KORVEL_KIND_WORD, "", KORVEL_RANGE_NONE, 0.0, 2.0, "normal,volt,curr", ""}};
const KORVEL_Field kMode[] = {{"mode", "CV|CC", KORVEL_KIND_WORD, "", KORVEL_RANGE_NONE, 0.0, 1.0, "CV,CC", ""}};
// Word indexes 0 to 3 become trigger kinds 1 to 4 in setTrigger(), so ramp is index 3 here and
// kind 4 in the driver call.
const KORVEL_Field kTrigger[] = {{"kind", "volt|curr|both|ramp", KORVEL_KIND_WORD, "", KORVEL_RANGE_NONE, 0.0, 3.0, "volt,curr,both,ramp", "voltage=volt,current=curr"}};
// One array serves all the register rows, since the same 0 to 255 mask fits each of them.
const KORVEL_Field kRegister[] = {REGISTER("value")};
// These three numbers describe setting only. Reading a date goes through textQuery(), which
// returns the supply's text and no numbers.
const KORVEL_Field kDate[] = {ANY_REAL("field1", "F1", ""), ANY_REAL("field2", "F2", ""), ANY_REAL("field3", "F3", "")};
const KORVEL_Field kDateText[] = {TEXT("date", "DATE")};
const KORVEL_Field kAddress[] = {TEXT("address", "ADDRESS")};
const KORVEL_Field kNetMask[] = {TEXT("mask", "MASK")};
const KORVEL_Field kHost[] = {TEXT("host", "NAME")};
const KORVEL_Field kDescription[] = {TEXT("description", "TEXT")};
const KORVEL_Field kMac[] = {TEXT("mac", "MAC")};
const KORVEL_Field kIdentity[] = {TEXT("identity", "TEXT")};
const KORVEL_Field kRevision[] = {TEXT("driver", "TEXT"), TEXT("firmware", "TEXT")};
const KORVEL_Field kErrors[] = {{"errors", "", KORVEL_KIND_ERRORS, "", KORVEL_RANGE_NONE, 0.0, 0.0, "", ""}};
const KORVEL_Field kPort[] = {WHOLE("port", "PORT", 1.0, kMaxWord16)};
const KORVEL_Field kBaud[] = {ANY_REAL("baud", "BAUD", "")};
const KORVEL_Field kWord16[] = {WHOLE("setting", "SETTING", 0.0, kMaxWord16)};
const KORVEL_Field kDhcp[] = {WHOLE("mode", "MODE", 0.0, kMaxWord16)};
const KORVEL_Field kTerminator[] = {WHOLE("terminator", "", 1.0, 2.0)};
// clang-format on

#undef REAL_FIELD
#undef ANY_REAL
#undef WHOLE
#undef REGISTER
#undef SWITCH
#undef TEXT

// ---- Readers ----

template <ViStatus (*Query)(ViSession, ViReal64*)>
ViStatus realQuery(ViSession vi, Reading& r) {
    ViReal64 v = 0;
    const ViStatus status = Query(vi, &v);
    // The comma keeps both calls under the one if. As two statements, the second would also run
    // after a failed query and record the starting 0.
    if (status >= 0) r.appendNumber(v), r.value(v);
    return status;
}

template <ViStatus (*Query)(ViSession, ViInt16*)>
ViStatus countQuery(ViSession vi, Reading& r) {
    ViInt16 v = 0;
    const ViStatus status = Query(vi, &v);
    if (status >= 0) r.appendWhole(v), r.value(v);
    return status;
}

// The text is the words that the query writes, while the register's number goes only into the
// values. A caller that needs the bits must take the value.
template <ViStatus (*Query)(ViSession, ViUInt8*, ViChar*)>
ViStatus registerQuery(ViSession vi, Reading& r) {
    ViUInt8 v = 0;
    ViChar words[256] = {};
    const ViStatus status = Query(vi, &v, words);
    if (status >= 0) r.append(words), r.value(v);
    return status;
}

// Adds no value, so a text quantity gives a value count of 0 through KORVEL_GetQuantity. Query
// gets a bare pointer and no size, so reply has to be large enough for whatever the driver call
// writes.
template <ViStatus (*Query)(ViSession, ViConstString, ViChar*)>
ViStatus textQuery(ViSession vi, Reading& r) {
    ViChar reply[260] = {};
    const ViStatus status = Query(vi, kNoSuffix, reply);
    if (status >= 0) r.appendReply(reply);
    return status;
}

// Widening an unsigned 16-bit word to long and to double is exact, so 65535 stays 65535 in both
// the text and the value.
template <ViStatus (*Query)(ViSession, ViConstString, ViUInt16*)>
ViStatus word16Query(ViSession vi, Reading& r) {
    ViUInt16 v = 0;
    const ViStatus status = Query(vi, kNoSuffix, &v);
    if (status >= 0) r.appendWhole(v), r.value(v);
    return status;
}

void onOff(Reading& r, bool on) {
    r.append(on ? "on" : "off");
    r.value(on ? 1 : 0);
}

// Values 60 and 10.5 give the text "60 10.5" and two numbers in the same order. The space goes
// before each value but the first, so none trails.
void numbers(Reading& r, std::initializer_list<double> values) {
    bool first = true;
    for (double v : values) {
        if (!first) r.append(" ");
        first = false;
        r.appendNumber(v);
        r.value(v);
    }
}

// Any nonzero state counts as on and is reported as 1, whatever number the query wrote.
ViStatus getOutput(ViSession vi, Reading& r) {
    ViBoolean on = 0;
    const ViStatus status = KORVEL_OutStateQuery(vi, &on);
    if (status >= 0) onOff(r, on != 0);
    return status;
}

ViStatus getLanLed(ViSession vi, Reading& r) {
    ViBoolean on = 0;
    const ViStatus status = KORVEL_LANLEDQuery(vi, kNoSuffix, &on);
    if (status >= 0) onOff(r, on != 0);
    return status;
}

// Only 1 reads as CC; every other number reads as CV with value 0, so the value is always an index
// into the words of kMode.
ViStatus getMode(ViSession vi, Reading& r) {
    ViInt16 mode = 0;
    const ViStatus status = KORVEL_ModeQuery(vi, &mode);
    if (status >= 0) {
        r.append(mode == 1 ? "CC" : "CV");
        r.value(mode == 1 ? 1 : 0);
    }
    return status;
}

ViStatus getLimits(ViSession vi, Reading& r) {
    ViReal64 volts = 0, amps = 0;
    const ViStatus status = KORVEL_SoftLimitsQuery(vi, &volts, &amps);
    if (status >= 0) numbers(r, {volts, amps});
    return status;
}

// One query returns both soft limits, so this asks for the pair and keeps the voltage;
// getCurrLimit() does the same for the current.
ViStatus getVoltLimit(ViSession vi, Reading& r) {
    ViReal64 volts = 0, amps = 0;
    const ViStatus status = KORVEL_SoftLimitsQuery(vi, &volts, &amps);
    if (status >= 0) numbers(r, {volts});
    return status;
}

ViStatus getCurrLimit(ViSession vi, Reading& r) {
    ViReal64 volts = 0, amps = 0;
    const ViStatus status = KORVEL_SoftLimitsQuery(vi, &volts, &amps);
    if (status >= 0) numbers(r, {amps});
    return status;
}

ViStatus getRatings(ViSession vi, Reading& r) {
    ViReal64 volts = 0, amps = 0;
    const ViStatus status = KORVEL_ModelQuery(vi, &volts, &amps);
    if (status >= 0) numbers(r, {volts, amps});
    return status;
}

// The three numbers come in the order of kPowerOn, so what is read here lines up with what
// setPowerOn() takes.
ViStatus getPowerOn(ViSession vi, Reading& r) {
    ViReal64 volts = 0, amps = 0, ovp = 0;
    const ViStatus status = KORVEL_PowerOnQuery(vi, &volts, &amps, &ovp);
    if (status >= 0) numbers(r, {volts, amps, ovp});
    return status;
}

ViStatus getProtection(ViSession vi, Reading& r) {
    ViUInt8 mask = 0;
    ViChar words[256] = {};
    const ViStatus status = KORVEL_ProtEventEnableQuery(vi, &mask, words);
    if (status < 0) return status;
    // The protection enable register is where the mode lives: foldback
    // (bit 6) with constant current (bit 1) is voltage mode, without it
    // current mode, no foldback normal.
    const int mode = (mask & 0x40) == 0 ? 0 : ((mask & 0x02) != 0 ? 1 : 2);
    // Mask 0x42 gives 1, volt; 0x40 gives 2, curr; 0x02 gives 0, normal, because bit 1 counts only
    // together with bit 6. The words must keep the order of kProtection.
    static const char* const kWords[] = {"normal", "volt", "curr"};
    r.append(kWords[mode]);
    r.value(mode);
    return status;
}

ViStatus getIdentity(ViSession vi, Reading& r) {
    ViChar reply[260] = {};
    const ViStatus status = KORVEL_idQuery(vi, reply);
    if (status >= 0) r.appendReply(reply);
    return status;
}

ViStatus getRevision(ViSession vi, Reading& r) {
    ViChar driver[260] = {}, firmware[260] = {};
    const ViStatus status = KORVEL_revisionQuery(vi, driver, firmware);
    if (status < 0) return status;
    // Leading spaces are skipped here and the trailing line end is dropped by appendReply(), so a
    // firmware reply " 1.2\r\n" ends the text as "; firmware 1.2".
    const char* fw = firmware;
    while (*fw == ' ') ++fw;
    r.append("driver ");
    r.append(driver);
    r.append("; firmware ");
    r.appendReply(fw);
    return status;
}

// Each entry becomes a text line of code, comma and message, and its code becomes a value. An
// empty queue gives the text "0, No error" but no value, so a program can tell it by the value
// count without reading the text.
ViStatus getErrors(ViSession vi, Reading& r) {
    KORVEL_ErrorEntry entries[kMaxQueueReads];
    int total = 0;
    const ViStatus status = drainErrorQueue(vi, entries, kMaxQueueReads, &total);
    if (status < 0) return status;
    // total is checked against the array size as well, so the loop stays inside entries even if
    // total is larger.
    for (int i = 0; i < total && i < kMaxQueueReads; ++i) {
        if (i > 0) r.append("\n");
        r.appendWhole(entries[i].code);
        r.append(", ");
        r.append(entries[i].text);
        r.value(entries[i].code);
    }
    if (total == 0) r.append("0, No error");
    return status;
}

// The port comes back as a ViInt32 behind a header suffix, a signature that none of the reader
// templates takes, hence a function of its own.
ViStatus getPort(ViSession vi, Reading& r) {
    ViInt32 port = 0;
    const ViStatus status = KORVEL_PortQuery(vi, kNoSuffix, &port);
    if (status >= 0) r.appendWhole(port), r.value(port);
    return status;
}

ViStatus getSlaveBaud(ViSession vi, Reading& r) {
    ViReal64 baud = 0;
    const ViStatus status = KORVEL_SlaveBaudQuery(vi, kNoSuffix, &baud);
    if (status >= 0) r.appendNumber(baud), r.value(baud);
    return status;
}

ViStatus getTerminator(ViSession vi, Reading& r) {
    ViInt32 choice = 0;
    const ViStatus status = KORVEL_TermQuery(vi, kNoSuffix, &choice);
    if (status >= 0) r.appendWhole(choice), r.value(choice);
    return status;
}

// ---- Setters ----

template <ViStatus (*Command)(ViSession, ViReal64)>
ViStatus realCommand(ViSession vi, const SettingValues& v) {
    // Values stand in the order of the row's fields, so real[0] belongs to the first field. The
    // setters index whole and text from 0 in the same way.
    return Command(vi, v.real[0]);
}

template <ViStatus (*Command)(ViSession, ViInt16)>
ViStatus countCommand(ViSession vi, const SettingValues& v) {
    // The narrowing keeps the number only inside the bounds of kAveraging, 1 to 32767.
    return Command(vi, static_cast<ViInt16>(v.whole[0]));
}

template <ViStatus (*Command)(ViSession, ViUInt8)>
ViStatus maskCommand(ViSession vi, const SettingValues& v) {
    // 256 would turn into 0 here, so a row with this setter has to use kRegister, whose top is
    // 255.
    return Command(vi, static_cast<ViUInt8>(v.whole[0]));
}

// A null pointer or a semicolon in the text is refused further on, by callerText() inside the
// driver call.
template <ViStatus (*Command)(ViSession, ViConstString, ViConstString)>
ViStatus textCommand(ViSession vi, const SettingValues& v) {
    return Command(vi, kNoSuffix, v.text[0]);
}

template <ViStatus (*Command)(ViSession, ViConstString, ViUInt16)>
ViStatus word16Command(ViSession vi, const SettingValues& v) {
    // The value has to lie within 0 to 65535, as kWord16 and kDhcp state, or the cast would change
    // it: 65536 would become 0.
    return Command(vi, kNoSuffix, static_cast<ViUInt16>(v.whole[0]));
}

template <ViStatus (*Command)(ViSession, ViConstString, ViReal64, ViReal64, ViReal64)>
ViStatus dateCommand(ViSession vi, const SettingValues& v) {
    // The order real[0] to real[2] is also the order in the command, since setDate() writes its
    // three values as they come.
    return Command(vi, kNoSuffix, v.real[0], v.real[1], v.real[2]);
}

ViStatus setOutput(ViSession vi, const SettingValues& v) { return KORVEL_OutState(vi, v.whole[0] != 0 ? 1 : 0); }

ViStatus setLimits(ViSession vi, const SettingValues& v) { return KORVEL_ConfigSoftLimits(vi, v.real[0], v.real[1]); }

// The two soft limits go to the supply together: the one not given is the
// supply's own, read under the same lock so nobody changes it in between.
ViStatus setVoltLimit(ViSession vi, const SettingValues& v) {
    // Both lambdas capture by reference, so the second sends the current limit that the query
    // wrote, not the starting 0. If the supply holds 60 and 20 and real[0] is 50, it is sent 50
    // and 20.
    ViReal64 volts = 0, amps = 0;
    Sequence steps(vi);
    steps.call([&] { return KORVEL_SoftLimitsQuery(vi, &volts, &amps); }).call([&] {
        return KORVEL_ConfigSoftLimits(vi, v.real[0], amps);
    });
    return steps.finish();
}

// The mirror of setVoltLimit(): here the voltage is the one kept. With 60 and 20 held and real[0]
// equal to 15, the pair sent is 60 and 15.
ViStatus setCurrLimit(ViSession vi, const SettingValues& v) {
    ViReal64 volts = 0, amps = 0;
    Sequence steps(vi);
    steps.call([&] { return KORVEL_SoftLimitsQuery(vi, &volts, &amps); }).call([&] {
        return KORVEL_ConfigSoftLimits(vi, volts, v.real[0]);
    });
    return steps.finish();
}

// KORVEL_ConfigPowerOn runs its unlock, store and lock steps for the whole group, so the three
// numbers cannot be set one at a time.
ViStatus setPowerOn(ViSession vi, const SettingValues& v) {
    return KORVEL_ConfigPowerOn(vi, v.real[0], v.real[1], v.real[2]);
}

// Numbers other than 0 and 1 select current mode, so only the bounds of kProtection keep a 3 from
// being taken for curr.
ViStatus setProtection(ViSession vi, const SettingValues& v) {
    if (v.whole[0] == 0) return KORVEL_NormalMode(vi);
    if (v.whole[0] == 1) return KORVEL_VoltMode(vi, VI_FALSE);
    return KORVEL_CurrMode(vi, VI_FALSE);
}

ViStatus setPort(ViSession vi, const SettingValues& v) { return KORVEL_ConfigPort(vi, kNoSuffix, v.whole[0]); }

ViStatus setSlaveBaud(ViSession vi, const SettingValues& v) { return KORVEL_ConfigSlaveBaud(vi, kNoSuffix, v.real[0]); }

ViStatus setLanLed(ViSession vi, const SettingValues& v) {
    return KORVEL_ConfigLANLED(vi, kNoSuffix, v.whole[0] != 0 ? 1 : 0);
}

// Trigger kinds are 1..4 in the order of the words.
ViStatus setTrigger(ViSession vi, const SettingValues& v) {
    return KORVEL_SendSWTrigger(vi, static_cast<ViInt16>(v.whole[0] + 1));
}

// These two actions have no fields, so the values go unused; the parameter is there because the
// setters in the table share one signature.
ViStatus setAbort(ViSession vi, const SettingValues&) { return KORVEL_AbortTrigger(vi); }
ViStatus setReset(ViSession vi, const SettingValues&) { return KORVEL_reset(vi); }

// Flags and functions have to agree in a row: kSet goes with a setter, kGet with a reader, and a
// missing flag with nullptr. A row with kGet but no reader would be listed as readable and then
// refused by KORVEL_GetQuantity.
constexpr ViInt32 kSet = KORVEL_QUANTITY_SETTABLE;
constexpr ViInt32 kGet = KORVEL_QUANTITY_READABLE;
constexpr ViInt32 kBoth = kSet | kGet;
constexpr ViInt32 kAction = kSet | KORVEL_QUANTITY_ACTION;
// For errors, esr and prot-event, whose reading changes the state of the supply. A second read can
// give a different answer, so code that reads many rows in turn has to check this flag.
constexpr ViInt32 kClears = kGet | KORVEL_QUANTITY_READ_CLEARS;
// For volt-limit and curr-limit, which each give one half of what limits gives in a single
// reading.
constexpr ViInt32 kPart = kBoth | KORVEL_QUANTITY_PART;

// The length comes from the array's type, so a field count cannot differ from the array it belongs
// to. A plain pointer would not compile here.
template <std::size_t N>
constexpr ViInt32 count(const KORVEL_Field (&)[N]) {
    return static_cast<ViInt32>(N);
}

// Expands to two initializers, the count and then the array, so it fills two members at once. A
// row without fields writes 0 and nullptr instead, because count() needs a real array.
#define FIELDS(f) count(f), f

// clang-format off
const QuantityRow kRows[] = {
    {{"volt", "", "Voltage setting", "programmed voltage", "voltage", kBoth, FIELDS(kVolt)}, 2, realCommand<KORVEL_GenerateDCVolt>, realQuery<KORVEL_OutputVoltQuery>},
    {{"curr", "", "Current setting", "programmed current", "current", kBoth, FIELDS(kCurr)}, 2, realCommand<KORVEL_GenerateDCCurr>, realQuery<KORVEL_OutputCurrQuery>},
    {{"ovp", "", "Over-voltage protection", "over-voltage protection level", "ovp", kBoth, FIELDS(kOvp)}, 2, realCommand<KORVEL_ConfigOVP>, realQuery<KORVEL_OutputOVPQuery>},
    {{"output", "", "Output", "output switch (on, off)", "output", kBoth, FIELDS(kOutput)}, 2, setOutput, getOutput},
    {{"meas-volt", "", "Measured voltage", "measured voltage", "measured_voltage", kGet, FIELDS(kMeasured)}, 2, nullptr, realQuery<KORVEL_MeasureDCVolt>},
    {{"meas-curr", "", "Measured current", "measured current", "measured_current", kGet, FIELDS(kMeasuredCurr)}, 2, nullptr, realQuery<KORVEL_MeasureDCCurr>},
    {{"mode", "", "Regulation mode", "regulation: CV or CC", "mode", kGet, FIELDS(kMode)}, 2, nullptr, getMode},
    {{"limits", "", "Soft limits", "soft limits of voltage and current: volts amps", "limits", kBoth, FIELDS(kLimits)}, 2, setLimits, getLimits},
    {{"volt-limit", "", "Voltage soft limit", "voltage soft limit (the current limit stays)", "", kPart, FIELDS(kRatedVolt)}, 2, setVoltLimit, getVoltLimit},
    {{"curr-limit", "", "Current soft limit", "current soft limit (the voltage limit stays)", "", kPart, FIELDS(kRatedCurr)}, 2, setCurrLimit, getCurrLimit},
    {{"ratings", "", "Ratings", "rated voltage and current: volts amps", "ratings", kGet, FIELDS(kRatings)}, 2, nullptr, getRatings},
    {{"delay", "", "Protection delay", "protection delay", "protection_delay", kBoth, FIELDS(kDelay)}, 2, realCommand<KORVEL_ConfigProtDelay>, realQuery<KORVEL_protDelayQuery>},
    {{"volt-avg", "", "Voltage measurement averaging", "voltage measurement averaging", "voltage_averaging", kBoth, FIELDS(kAveraging)}, 2, countCommand<KORVEL_ConfigVoltAve>, countQuery<KORVEL_measVoltAveQuery>},
    {{"curr-avg", "", "Current measurement averaging", "current measurement averaging", "current_averaging", kBoth, FIELDS(kAveraging)}, 2, countCommand<KORVEL_ConfigCurrAve>, countQuery<KORVEL_measCurrAveQuery>},
    {{"protection", "", "Protection mode", "protection mode: normal, volt or curr (foldback and its enable bits)", "protection_mode", kBoth, FIELDS(kProtection)}, 2, setProtection, getProtection},
    {{"trig-volt", "", "Triggered voltage", "voltage applied at the next trigger", "", kSet, FIELDS(kRatedVolt)}, 2, realCommand<KORVEL_ConfigDCVolt>, nullptr},
    {{"trig-curr", "", "Triggered current", "current applied at the next trigger", "", kSet, FIELDS(kRatedCurr)}, 2, realCommand<KORVEL_ConfigDCCurr>, nullptr},
    {{"trigger", "", "Software trigger", "fire a software trigger: volt, curr, both or ramp", "", kAction, FIELDS(kTrigger)}, 2, setTrigger, nullptr},
    {{"abort", "", "Abort triggers", "abort pending triggers", "", kAction, 0, nullptr}, 2, setAbort, nullptr},
    {{"reset", "", "Reset", "the supply's reset state (*RST)", "", kAction, 0, nullptr}, 2, setReset, nullptr},
    {{"power-on", "", "Power-on settings", "power-on settings (stored in calibration memory): volts amps ovp", "power_on", kBoth, FIELDS(kPowerOn)}, 2, setPowerOn, getPowerOn},
    {{"idn", "", "Identification", "identification", "identity", kGet, FIELDS(kIdentity)}, 2, nullptr, getIdentity},
    {{"revision", "", "Revisions", "driver and firmware revisions", "revisions", kGet, FIELDS(kRevision)}, 2, nullptr, getRevision},
    {{"errors", "", "Error queue", "every entry of the error queue (reading empties it)", "", kClears, FIELDS(kErrors)}, 2, nullptr, getErrors},
    {{"stb", "", "Status byte", "status byte", "status_byte", kGet, FIELDS(kRegister)}, 2, nullptr, registerQuery<KORVEL_StatusByteQuery>},
    {{"sre", "", "Service request enable", "service request enable register", "", kBoth, FIELDS(kRegister)}, 2, maskCommand<KORVEL_ConfigSerReqEnable>, registerQuery<KORVEL_ServiceReqEnableQuery>},
    {{"esr", "", "Standard event status", "standard event status register (reading clears it)", "standard_event", kClears, FIELDS(kRegister)}, 2, nullptr, registerQuery<KORVEL_StandEventQuery>},
    {{"ese", "", "Standard event enable", "standard event status enable register", "", kBoth, FIELDS(kRegister)}, 2, maskCommand<KORVEL_ConfigStandEventEnable>, registerQuery<KORVEL_StandEventEnableQuery>},
    {{"prot-event", "", "Protection event", "protection event register (reading clears it)", "protection_event", kClears, FIELDS(kRegister)}, 2, nullptr, registerQuery<KORVEL_ProtEventQuery>},
    {{"prot-enable", "", "Protection event enable", "protection event enable register", "", kBoth, FIELDS(kRegister)}, 2, maskCommand<KORVEL_ConfigProtEventEnable>, registerQuery<KORVEL_ProtEventEnableQuery>},
    {{"prot-cond", "", "Protection condition", "protection condition register", "protection_condition", kGet, FIELDS(kRegister)}, 2, nullptr, registerQuery<KORVEL_ProtCondQuery>},
    {{"last-cal", "", "Last calibration", "last calibration date, as the supply writes it", "", kBoth, FIELDS(kDate)}, 3, dateCommand<KORVEL_ConfigLastCalDate>, textQuery<KORVEL_LastCalDateQuery>},
    {{"next-cal", "", "Next calibration", "next calibration date, as the supply writes it", "", kBoth, FIELDS(kDate)}, 3, dateCommand<KORVEL_ConfigNextCalDate>, textQuery<KORVEL_NextCalDateQuery>},
    {{"ip", "", "LAN address", "LAN address", "", kBoth, FIELDS(kAddress)}, 3, textCommand<KORVEL_ConfigIp>, textQuery<KORVEL_IpQuery>},
    {{"mask", "", "Subnet mask", "subnet mask", "", kBoth, FIELDS(kNetMask)}, 3, textCommand<KORVEL_ConfigMask>, textQuery<KORVEL_MaskQuery>},
    {{"gate", "", "Gateway", "gateway", "", kBoth, FIELDS(kAddress)}, 3, textCommand<KORVEL_ConfigGate>, textQuery<KORVEL_GateQuery>},
    {{"dns", "", "Name server", "name server", "", kBoth, FIELDS(kAddress)}, 3, textCommand<KORVEL_ConfigDNS>, textQuery<KORVEL_DNSQuery>},
    {{"host", "", "Host name", "host name", "", kBoth, FIELDS(kHost)}, 3, textCommand<KORVEL_ConfigHost>, textQuery<KORVEL_HostQuery>},
    {{"desc", "", "Description", "description", "description", kBoth, FIELDS(kDescription)}, 3, textCommand<KORVEL_ConfigDesc>, textQuery<KORVEL_DescQuery>},
    {{"mac", "", "MAC address", "MAC address", "", kGet, FIELDS(kMac)}, 3, nullptr, textQuery<KORVEL_MACQuery>},
    {{"port", "", "Socket port", "socket port", "", kBoth, FIELDS(kPort)}, 3, setPort, getPort},
    {{"slave-baud", "", "Slave baud rate", "baud rate of the link to slave units", "", kBoth, FIELDS(kBaud)}, 3, setSlaveBaud, getSlaveBaud},
    {{"autoip", "", "Automatic addressing", "automatic addressing", "", kBoth, FIELDS(kWord16)}, 3, word16Command<KORVEL_ConfigAutoIP>, word16Query<KORVEL_AutoIPQuery>},
    {{"dhcp", "", "DHCP mode", "DHCP mode", "", kBoth, FIELDS(kDhcp)}, 3, word16Command<KORVEL_ConfigDHCPMode>, word16Query<KORVEL_DHCPModeQuery>},
    {{"lanled", "", "LAN indicator", "blinking of the LAN indicator (on, off)", "", kBoth, FIELDS(kLanLed)}, 3, setLanLed, getLanLed},
    {{"term", "", "Line terminator", "the supply's line terminator (1 CR, 2 LF)", "", kGet, FIELDS(kTerminator)}, 3, nullptr, getTerminator},
};
// clang-format on

#undef FIELDS

// A piece matches only if its length equals that of name, so volt does not match the piece
// voltage. The compare is case-sensitive, and a space next to a comma would count as part of the
// piece.
bool nameInList(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* p = list; *p != '\0';) {
        const char* comma = std::strchr(p, ',');
        const std::size_t piece = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (piece == length && std::strncmp(p, name, length) == 0) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

}  // namespace

const QuantityRow* quantityRows() { return kRows; }
int quantityRowCount() { return static_cast<int>(sizeof kRows / sizeof kRows[0]); }

// Compares addresses, not names: only a pointer into kRows is found, and a copy of a
// KORVEL_Quantity gives nullptr.
const QuantityRow* rowOf(const KORVEL_Quantity* quantity) {
    for (const QuantityRow& row : kRows)
        if (&row.quantity == quantity) return &row;
    return nullptr;
}

const QuantityRow* findRow(const char* name) {
    if (name == nullptr) return nullptr;
    for (const QuantityRow& row : kRows)
        if (std::strcmp(row.quantity.name, name) == 0) return &row;
    // A second pass, so that a name in a later row wins over an alias in an earlier one. If two
    // rows share an alias, the first row wins.
    for (const QuantityRow& row : kRows)
        if (nameInList(row.quantity.aliases, name)) return &row;
    return nullptr;
}

}  // namespace korvel

extern "C" {

ViInt32 KORVEL_QuantityCount(void) { return korvel::quantityRowCount(); }

// Valid indexes run from 0 to the count less one. The pointer leads into a constant static table,
// so it stays valid, must not be freed and can be given to rowOf().
const KORVEL_Quantity* KORVEL_QuantityAt(ViInt32 index) {
    if (index < 0 || index >= korvel::quantityRowCount()) return nullptr;
    return &korvel::quantityRows()[index].quantity;
}

const KORVEL_Quantity* KORVEL_FindQuantity(ViConstString name) {
    const korvel::QuantityRow* row = korvel::findRow(name);
    return row ? &row->quantity : nullptr;
}

}  // extern "C"

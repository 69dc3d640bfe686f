// Opening and closing sessions, the supply's line terminator, and the common
// IEEE 488.2 / SCPI utilities.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "korvel.h"
#include "korvel_model.h"
#include "kvisa.h"
#include "link_kind.h"
#include "open_failure.h"
#include "transaction.h"

using namespace korvel;

namespace {

constexpr const char* kDriverRevision = "V1.0.0.1, 3/2010, CVI 8.5.0";
constexpr const char* kMaker = "VALDRING";

struct AttributeSetting {
    ViAttr attribute;
    ViAttrState value;
};

constexpr AttributeSetting kSerialSettings[] = {
    {VI_ATTR_ASRL_BAUD, 19200},
    {VI_ATTR_ASRL_DATA_BITS, 8},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE},
    {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_TERMCHAR, 13},
};

constexpr AttributeSetting kLanSettings[] = {
    {VI_ATTR_TMO_VALUE, 8000},    {VI_ATTR_MAX_QUEUE_LENGTH, 50}, {VI_ATTR_SEND_END_EN, 1},
    {VI_ATTR_TERMCHAR_EN, 1},     {VI_ATTR_DMA_ALLOW_EN, 0},      {VI_ATTR_FILE_APPEND_EN, 0},
    {VI_ATTR_TCPIP_KEEPALIVE, 0}, {VI_ATTR_TERMCHAR, 13},         {VI_ATTR_TCPIP_NODELAY, 1},
    {VI_ATTR_IO_PROT, 1},         {VI_ATTR_SUPPRESS_END_EN, 1},   {VI_ATTR_WR_BUF_OPER_MODE, 2},
    {VI_ATTR_USER_DATA, 0},
};

template <std::size_t N>
void applySettings(ViSession vi, const AttributeSetting (&settings)[N]) {
    for (const AttributeSetting& s : settings) viSetAttribute(vi, s.attribute, s.value);
}

// The link kind comes from the interface the I/O layer actually opened, so a
// resource name in any letter case gets the right terminator.
ViInt16 openedLinkKind(ViSession vi) {
    ViUInt16 interfaceType = 0;
    if (viGetAttribute(vi, VI_ATTR_INTF_TYPE, &interfaceType) < 0) return kLinkGpib;
    switch (interfaceType) {
        case VI_INTF_ASRL: return kLinkSerial;
        case VI_INTF_TCPIP: return kLinkLan;
        default: return kLinkGpib;
    }
}

}  // namespace

extern "C" {

ViBoolean KORVEL_IsSupplyIdentity(ViConstString identity) {
    if (identity == nullptr) return VI_FALSE;
    for (std::size_t i = 0; kMaker[i] != '\0'; ++i) {
        if (identity[i] == '\0') return VI_FALSE;
        if (std::toupper(static_cast<unsigned char>(identity[i])) != kMaker[i]) return VI_FALSE;
    }
    return VI_TRUE;
}

ViStatus KORVEL_init(ViConstRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi) {
    setLinkKind(kLinkGpib);
    if (vi == nullptr) return VI_ERROR_PARAMETER4;
    ViSession rm = VI_NULL;
    ViStatus status = viOpenDefaultRM(&rm);
    if (status < 0) {
        reportOpenFailure("viOpenDefaultRM", status);
        return status;
    }
    status = viOpen(rm, resourceName, VI_NULL, VI_NULL, vi);
    if (status < 0) {
        reportOpenFailure("viOpen", status);
        viClose(rm);
        return status;
    }
    viSetAttribute(*vi, VI_ATTR_TMO_VALUE, 7000);
    const ViInt16 kind = openedLinkKind(*vi);
    setLinkKind(kind);
    if (kind == kLinkSerial) applySettings(*vi, kSerialSettings);
    if (kind == kLinkLan) applySettings(*vi, kLanSettings);

    // A supply that does not take the terminator command will not understand
    // what follows either: the open ends here.
    status = KORVEL_ConfigTerm(*vi, "0", 1);
    if (status < 0) return KORVEL_initCleanUp(rm, vi, status);

    if (idQuery) {
        char identity[kReplyMax + 1] = {};
        status = KORVEL_idQuery(*vi, identity);
        if (status < 0) return KORVEL_initCleanUp(rm, vi, status);
        if (!KORVEL_IsSupplyIdentity(identity)) return KORVEL_initCleanUp(rm, vi, VI_ERROR_FAIL_ID_QUERY);
    }
    if (resetDevice) {
        status = KORVEL_reset(*vi);
        if (status != VI_SUCCESS) return KORVEL_initCleanUp(rm, vi, status);
    }
    return status;
}

ViStatus KORVEL_initCleanUp(ViSession rmSession, ViSession* vi, ViStatus status) {
    if (vi != nullptr) {
        viClose(*vi);
        *vi = VI_NULL;
    }
    viClose(rmSession);
    return status;
}

ViStatus KORVEL_close(ViSession vi) {
    ViSession rm = VI_NULL;
    ViStatus status = viGetAttribute(vi, VI_ATTR_RM_SESSION, &rm);
    if (status < 0) return status;
    ViAttrState userData = 0;
    status = viGetAttribute(vi, VI_ATTR_USER_DATA, &userData);
    if (status < 0) return status;
    // The driver never attaches a block to the user-data word, so whatever a
    // caller stored there is the caller's to release, not ours.
    status = viClose(vi);
    viClose(rm);
    return status;
}

ViStatus KORVEL_reset(ViSession vi) { return command(vi, line("*RST")); }

ViStatus KORVEL_clear(ViSession vi) { return command(vi, line("*CLS")); }

ViStatus KORVEL_idQuery(ViSession vi, ViChar identification[]) {
    return query(vi, line("*IDN?"), text(identification));
}

ViStatus KORVEL_errorQuery(ViSession vi, ViInt32* errorCode, ViChar errorMessage[]) {
    return query(vi, line("SYSTEM:ERROR?"), [&](const Reply& reply) {
        scanInt(reply.text, errorCode);
        errorText(reply, errorMessage);
    });
}

ViStatus KORVEL_revisionQuery(ViSession vi, ViChar driverRevision[], ViChar firmwareRevision[]) {
    return query(vi, line("*IDN?", LineBuilder::kLong), [&](const Reply& reply) {
        firmwareText(reply, firmwareRevision);
        std::memcpy(driverRevision, kDriverRevision, std::strlen(kDriverRevision) + 1);
    });
}

ViStatus KORVEL_ConfigTerm(ViSession vi, ViConstString headerSuffix, ViInt32 terminator) {
    LineBuilder built = line("SYST");
    built.arg(2).callerText(headerSuffix).text(":NET:TERM ").arg(3).integer(terminator);
    Sequence steps(vi, {&built});
    steps.write(built);
    // The session follows the supply's new terminator even when the write
    // failed: the lock keeps other sessions out between the two.
    if (terminator == 1) steps.setAttribute(VI_ATTR_TERMCHAR, 13);
    if (terminator == 2) steps.setAttribute(VI_ATTR_TERMCHAR, 10);
    return steps.finish();
}

ViStatus KORVEL_TermQuery(ViSession vi, ViConstString headerSuffix, ViInt32* terminator) {
    LineBuilder built = line("SYST");
    built.arg(2).callerText(headerSuffix).text(":NET:TERM?");
    return query(vi, built, [&](const Reply& reply) {
        const double value = toReal(reply.text);
        // Truncation toward zero; values beyond 32 bits (or NaN) have no
        // meaningful terminator and read as 0 rather than overflowing.
        *terminator = (value > -2147483649.0 && value < 2147483648.0) ? static_cast<ViInt32>(value) : 0;
    });
}

}  // extern "C"

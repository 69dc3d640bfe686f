/*
 * Turns an 8-bit register into readable text by testing it against a table of named bits.
 * registerText builds the text in a local buffer, with the table's order giving the order of the
 * names, and copies it to the caller only once it is complete.
 */
#include "register_text.h"

#include <cstdio>
#include <cstring>

namespace korvel {

// Every name but each table's last carries its ", ".
const NamedBit kStatusByteBits[] = {
    {0x02, "Protection Event, "}, {0x04, "Error Event Message, "}, {0x10, "Message Available, "},
    {0x20, "Event Status, "},     {0x40, "Request Service"},       {0, nullptr},
};
const NamedBit kStandardEventBits[] = {
    {0x01, "Operation Complete, "},
    {0x04, "Query Error, "},
    {0x08, "Device Error, "},
    {0x10, "Execution Error (Range), "},
    {0x20, "Command Error (Syntax), "},
    {0x80, "Power On"},
    {0, nullptr},
};
const NamedBit kProtectionBits[] = {
    {0x01, "Constant Voltage, "},
    {0x02, "Constant Current, "},
    {0x04, "Hardware Fault, "},
    {0x08, "OVP, "},
    {0x10, "OTP, "},
    {0x20, "Ext. Shutdown, "},
    {0x40, "Foldback Mode, "},
    {0x80, "Programming Error"},
    {0, nullptr},
};

void registerText(ViUInt8 value, const NamedBit* bits, ViChar* out) {
    if (value == 0) {
        std::memcpy(out, "00", 3);
        return;
    }
    char text[128];
    int length = std::snprintf(text, sizeof text, "%02X - ", value);
    for (const NamedBit* bit = bits; bit->text != nullptr; ++bit) {
        if ((value & bit->mask) != 0) length += std::snprintf(text + length, sizeof text - length, "%s", bit->text);
    }
    // Drops the separator left when the highest named bit set is not the table's last: 0x0A with
    // the protection table builds "0A - Constant Current, OVP, " and ends after "OVP".
    if (length >= 2 && text[length - 2] == ',') text[length - 2] = '\0';
    std::memcpy(out, text, std::strlen(text) + 1);
}

}  // namespace korvel

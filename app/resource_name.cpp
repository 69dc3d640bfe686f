/*
 * Gives each interface its own VISA pattern and passes on snprintf's count: GPIB address 5 makes
 * "GPIB::5::INSTR" and returns 14, even if a 10-byte buffer kept just nine characters.
 */
#include "resource_name.h"

#include "interface_panel.h"

#include <cstdio>

int formatResourceName(char* buffer, std::size_t size, int choice, int gpibAddress, int comPort, const char* lanHost,
                       int lanPort) {
    switch (choice) {
        case CHOICE_GPIB: return std::snprintf(buffer, size, "GPIB::%d::INSTR", gpibAddress);
        case CHOICE_SERIAL: return std::snprintf(buffer, size, "ASRL%d::INSTR", comPort);
        case CHOICE_LAN: return std::snprintf(buffer, size, "TCPIP0::%s::%d::SOCKET", lanHost ? lanHost : "", lanPort);
        default: return std::snprintf(buffer, size, "%s", "");
    }
}

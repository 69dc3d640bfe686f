#ifndef QRVSIM_STORED_SETTINGS_H
#define QRVSIM_STORED_SETTINGS_H

#include <string>

namespace qrvsim {

// What the supply keeps in non-volatile memory: the power-on levels of its
// calibration memory, the calibration dates and the network set-up.
struct StoredSettings {
    double powerOnVolts = 0.0;
    double powerOnAmps = 150.0;
    double powerOnOvp = 110.0;
    std::string lastCalDate = "2025 1 15";
    std::string nextCalDate = "2026 1 15";

    std::string ip = "192.168.0.100";
    std::string mask = "255.255.255.0";
    std::string gateway = "192.168.0.1";
    std::string dns = "192.168.0.1";
    std::string host = "QRV100-150";
    std::string description = "QRV100-150 DC power supply";
    int port = 5025;
    int autoIp = 1;
    int dhcpMode = 1;
    bool lanLedBlink = false;
    double slaveBaud = 19200.0;
    int terminator = 1;  // 1 carriage return, 2 line feed
};

}  // namespace qrvsim

#endif

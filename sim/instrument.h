#ifndef QRVSIM_INSTRUMENT_H
#define QRVSIM_INSTRUMENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command_table.h"
#include "error_queue.h"
#include "profile_log.h"
#include "sim_clock.h"
#include "stored_settings.h"
#include "supply.h"

namespace qrvsim {

// Standard event status register bits.
namespace esr {
inline constexpr uint8_t kOperationComplete = 0x01;
inline constexpr uint8_t kQueryError = 0x04;
inline constexpr uint8_t kDeviceError = 0x08;
inline constexpr uint8_t kExecutionError = 0x10;
inline constexpr uint8_t kCommandError = 0x20;
inline constexpr uint8_t kPowerOn = 0x80;
}  // namespace esr

// The whole simulated QRV100-150 as seen over its command interface:
// the power stage, status registers, error queue, calibration memory and
// stored settings. One instance serves every connection.
class Instrument {
public:
    struct Config {
        std::string statePath;  // empty: nothing persists
        std::string calCode = "3091";
        double loadOhms = 10.0;
        StoredSettings stored;
        std::string serialNumber = "SN123456";  // the third field of *IDN?
    };

    Instrument(Config config, SimClock& clock);

    // Executes one program message (no terminator); returns the reply body
    // (queries joined with ';') or nothing when no query was in it.
    std::optional<std::string> execute(std::string_view message);

    // The supply's reply terminator.
    const char* terminator() const { return stored_.terminator == 2 ? "\n" : "\r"; }

    // Bring ramps and protection up to the present.
    void update() { supply_.evaluate(clock_.now()); }
    double now() const { return clock_.now(); }

    void queueError(int code);
    // *TRG or a bus trigger: fires what is armed (preset values and ramps).
    int groupTrigger();
    const std::string& serialNumber() const { return serialNumber_; }
    uint8_t statusByte() const;
    std::string describe();

    Supply& supply() { return supply_; }
    ErrorQueue& errors() { return errors_; }
    ProfileLog& profile() { return profile_; }
    StoredSettings& stored() { return stored_; }
    // Writes the stored settings to the state file, when there is one.
    void persist();

    uint8_t esr = esr::kPowerOn;
    uint8_t ese = 0;
    uint8_t sre = 0;
    uint8_t protectionEnable = 0;

    struct Calibration {
        double volts = 0.0;
        double amps = 0.0;
        double ovp = 0.0;
        bool unlocked = false;
    } staged;
    const std::string& calCode() const { return calCode_; }

private:
    SimClock& clock_;
    std::string statePath_;
    std::string calCode_;
    std::string serialNumber_;
    StoredSettings stored_;
    Supply supply_;
    ErrorQueue errors_;
    ProfileLog profile_;
    CommandTable commands_;
};

// Fills the table with the supply's command set.
void registerCommands(CommandTable& table, Instrument& instrument);

}  // namespace qrvsim

#endif

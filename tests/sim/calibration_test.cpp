/*
 * Checks how the simulated supply guards, keeps and reloads its calibration settings. The helpers
 * provide a throwaway directory and an environment variable, and both must be in place before a
 * simulator starts, because it takes its code and stored state while starting. A running simulator
 * is then driven with tell and ask, and nextError shows which line was refused. In the last two
 * tests the start itself must fail, and the exception text carries the reason.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "supply_link.h"

namespace {

using simtest::Sim;
using simtest::SupplyLink;

class StateDir {
public:
    StateDir() {
        std::string pattern = ::testing::TempDir() + "qrv-sim-state-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
        // only after this call. If it throws, no directory exists and the destructor does not run.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~StateDir() { std::filesystem::remove_all(path_); }
    std::string file() const { return path_ + "/supply.state"; }

private:
    std::string path_;
};

// Sets QRV_SIM_CAL_CODE for the simulators started meanwhile, or leaves it unset.
class CodeVariable {
public:
    explicit CodeVariable(const char* value) {
        if (value) ::setenv("QRV_SIM_CAL_CODE", value, 1);
    }
    // Unsets the variable even when the constructor set nothing, so a code cannot leak from one
    // case into the next.
    ~CodeVariable() { ::unsetenv("QRV_SIM_CAL_CODE"); }
};

// The simulator must accept code and refuse otherCode. Where two sources compete, otherCode is the
// losing one: with --cal-code 777 and 5150 in the environment, 777 unlocks and 5150 does not.
struct CodeCase {
    std::vector<std::string> args;
    const char* environment;  // QRV_SIM_CAL_CODE, or none
    const char* code;
    const char* otherCode;
};

TEST(Calibration, StoreNeedsTheUnlockCode) {
    // The file and the environment keep the code out of the process list; the
    // command line still works and wins over the environment.
    StateDir dir;
    const std::string codeFile = dir.file() + ".code";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // simulator reads it. Only the first line counts, without its CR, which makes the code 4711.
    std::ofstream(codeFile) << "4711\r\nnot part of the code\n";
    const CodeCase cases[] = {
        {{}, nullptr, "3091", "1234"},
        {{"--cal-code", "777"}, nullptr, "777", "3091"},
        {{"--cal-code-file", codeFile}, nullptr, "4711", "3091"},
        {{}, "5150", "5150", "3091"},
        {{"--cal-code", "777"}, "5150", "777", "5150"},
        {{"--cal-code-file", codeFile}, "5150", "4711", "5150"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.environment ? " (environment set)" : ""));
        // Must come before link, since a process gets its environment when it is started.
        CodeVariable variable(c.environment);
        SupplyLink link(simtest::argOptions(c.args));
        link.tell("CALIBRATE:INITIAL:VOLTAGE 12");
        link.tell("CALIBRATE:INITIAL:CURRENT 2.5");
        link.tell("CALIBRATE:INITIAL:VOLTAGE:PROTECTION 13.2");
        link.tell("CALIBRATE:STORE");
        EXPECT_EQ(link.nextError(), "-203, \"Command protected\"");
        link.tell(std::string("CALIBRATE:UNLOCK \"") + c.otherCode + "\"");
        EXPECT_EQ(link.nextError(), "-203, \"Command protected\"");
        link.tell(std::string("CALIBRATE:UNLOCK ") + c.code);  // the quotes are required
        EXPECT_EQ(link.nextError(), "-104, \"Data type error\"");
        // Still locked: neither the wrong code nor the right one without quotes opened the store.
        link.tell("CALIBRATE:STORE");
        EXPECT_EQ(link.nextError(), "-203, \"Command protected\"");
        // Queries give the stored values, not the staged ones.
        EXPECT_EQ(link.ask("CALIBRATE:INITIAL:VOLTAGE?"), "+0.00000E+00");

        // The values staged before the refusals are still there, so 12, 2.5 and 13.2 are stored
        // without being sent again. The earlier errors have been read one by one, so a single
        // error query covers unlock, store and lock.
        link.tell(std::string("CALIBRATE:UNLOCK \"") + c.code + "\"");
        link.tell("CALIBRATE:STORE");
        link.tell("CALIBRATE:LOCK");
        EXPECT_EQ(link.nextError(), "0, No Error");
        EXPECT_EQ(link.ask("CALIBRATE:INITIAL:VOLTAGE?"), "+1.20000E+01");
        EXPECT_EQ(link.ask("CALIBRATE:INITIAL:CURRENT?"), "+2.50000E+00");
        EXPECT_EQ(link.ask("CALIBRATE:INITIAL:VOLTAGE:PROTECTION?"), "+1.32000E+01");

        link.tell("CALIBRATE:INITIAL:VOLTAGE 1");
        link.tell("CALIBRATE:STORE");  // locked again
        EXPECT_EQ(link.nextError(), "-203, \"Command protected\"");
        EXPECT_EQ(link.ask("CALIBRATE:INITIAL:VOLTAGE?"), "+1.20000E+01");
    }
}

TEST(Calibration, StoredSettingsAreTakenUpAtTheNextPowerOn) {
    StateDir dir;
    {
        // The inner block ends this link before the next one opens the same state file.
        SupplyLink link(simtest::stateOptions(dir.file()));
        EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+1.50000E+02");  // factory power-on values
        for (const char* c :
             {"CALIBRATE:INITIAL:VOLTAGE 12", "CALIBRATE:INITIAL:CURRENT 2.5",
              "CALIBRATE:INITIAL:VOLTAGE:PROTECTION 13.2", "CALIBRATE:UNLOCK \"3091\"", "CALIBRATE:STORE",
              "CALIBRATE:LOCK", "CAL:MOD:LASTCALDATE 2026 1 15", "CAL0:MOD:NEXTCALDATE 2027 1 15.5",
              "SYST:NET:DESC Bench 3", "SYST:SLAVEBAUD 9600", "SOURCE:VOLTAGE 50", "OUTPUT:STATE 1"}) {
            link.tell(c);
        }
        EXPECT_EQ(link.nextError(), "0, No Error");
    }
    SupplyLink link(simtest::stateOptions(dir.file()));
    // The stored 12 comes back, not the 50 that was set last, and the output is off although it
    // had been switched on: live settings are not carried over.
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE?"), "+1.20000E+01");
    EXPECT_EQ(link.ask("SOURCE:CURRENT?"), "+2.50000E+00");
    EXPECT_EQ(link.ask("SOURCE:VOLTAGE:PROTECTION?"), "+1.32000E+01");
    EXPECT_EQ(link.ask("OUTPUT:STATE?"), "0");
    EXPECT_EQ(link.ask("CALIBRATE:INITIAL:CURRENT?"), "+2.50000E+00");
    EXPECT_EQ(link.ask("CAL:MOD:LASTCALDATE?"), "2026 1 15");
    EXPECT_EQ(link.ask("CAL:MOD:NEXTCALDATE?"), "2027 1 15.5");
    EXPECT_EQ(link.ask("SYST:NET:DESC?"), "Bench 3");
    EXPECT_EQ(link.ask("SYST:SLAVEBAUD?"), "+9.60000E+03");
    EXPECT_FALSE(std::filesystem::exists(dir.file() + ".tmp"));
}

TEST(Calibration, UnusableCodeSourcesStopTheStartWithAReason) {
    StateDir dir;
    const std::string empty = dir.file() + ".empty", tooLong = dir.file() + ".long";
    std::ofstream(empty) << "\n";
    std::ofstream(tooLong) << std::string(300, '7') << "\n";
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--cal-code", "777", "--cal-code-file", empty}, "give the calibration code once"},
        {{"--cal-code-file", dir.file() + ".missing"}, "cannot read the calibration code file"},
        {{"--cal-code-file", empty}, "must hold the calibration code"},
        {{"--cal-code-file", tooLong}, "must hold the calibration code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            Sim sim(simtest::argOptions(c.args));
            // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            EXPECT_EQ(what.find("7777777"), std::string::npos) << "the code is never shown";
            EXPECT_NE(what.find("QRV_SIM_CAL_CODE"), std::string::npos) << "the usage names the safer forms: " << what;
        }
    }
}

TEST(Calibration, CorruptStateFileStopsTheStartWithAReason) {
    StateDir dir;
    // A word stands where a number belongs; the message has to name the key so that the bad line
    // can be found.
    std::ofstream(dir.file()) << "power_on_volts=twelve\n";
    try {
        Sim sim(simtest::stateOptions(dir.file()));
        FAIL() << "started with a corrupt state file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("power_on_volts"), std::string::npos) << e.what();
    }
}

}  // namespace

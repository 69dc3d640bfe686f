// The VXI-11 link (TCPIP::host::device::INSTR) against qrv-sim's VXI-11
// face: names, exchanges larger than the server takes or gives at once,
// instrument operations, the instrument's own lock, viTerminate, timeouts
// and a server that vanishes.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"
#include "sim_fixture.h"

namespace {

// Small enough that ordinary lines and replies need several pieces.
constexpr const char* kMaxRecv = "64";
constexpr ViUInt32 kLongTimeoutMs = 20000;

TEST(Vxi11Names, MalformedNamesAreRefusedBeforeAnyLink) {
    const char* bad[] = {
        "TCPIP0::10.0.0.9::5025::INSTR",         "TCPIP0::10.0.0.9::inst::INSTR",
        "TCPIP0::10.0.0.9::inst0,1::INSTR",      "TCPIP0::10.0.0.9::gpib0::INSTR",
        "TCPIP0::10.0.0.9::gpib0,31::INSTR",     "TCPIP0::10.0.0.9::gpib0,5,::INSTR",
        "TCPIP0::10.0.0.9::gpib0,,5::INSTR",     "TCPIP0::10.0.0.9::gpib0,5,3,1::INSTR",
        "TCPIP0::10.0.0.9::gpib0,5,31::INSTR",   "TCPIP0::10.0.0.9::gpibx,5::INSTR",
        "TCPIP0::10.0.0.9::inst0::extra::INSTR", "TCPIP0::::inst0::INSTR",
        "TCPIP0::10.0.0.9::inst0::SOCKET",       "TCPIP0::10.0.0.9::::INSTR",
        "TCPIP0::-oProxy::inst0::INSTR",         "TCPIPx::10.0.0.9::INSTR",
        "TCPIP0::10.0.0.9::inst0::INSTR::",      "TCPIP0::10.0.0.9::+5::INSTR",
    };
    peers::Rm rm;
    for (const char* name : bad) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm, name, VI_NO_LOCK, 0, &vi), VI_ERROR_INV_RSRC_NAME) << name;
    }
}

// The canonical form, on names that open.
class Vxi11 : public testing::Test {
protected:
    void SetUp() override {
        simtest::SimOptions options;
        options.extraArgs = {"--vxi11", "0", "--vxi11-portmap", "0", "--vxi11-max-recv", kMaxRecv};
        sim_ = std::make_unique<simtest::Sim>(options);
        setenv("KORVEL_VXI11_PORTMAP", std::to_string(sim_->portmapPort()).c_str(), 1);
        vi_ = open("TCPIP0::127.0.0.1::inst0::INSTR");
    }
    void TearDown() override {
        if (vi_ != VI_NULL) viClose(vi_);
    }

    ViSession open(const std::string& name) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, name.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS) << name;
        return vi;
    }

    static ViStatus write(ViSession vi, const std::string& line) {
        ViUInt32 sent = 0;
        const ViStatus st = viWrite(vi, reinterpret_cast<ViConstBuf>(line.data()), line.size(), &sent);
        if (st >= 0) {
            EXPECT_EQ(sent, line.size());
        }
        return st;
    }

    static std::string read(ViSession vi, ViStatus& st, ViUInt32 count = 4096) {
        std::string reply(count, '\0');
        ViUInt32 got = 0;
        st = viRead(vi, reinterpret_cast<ViPBuf>(reply.data()), count, &got);
        reply.resize(got);
        return reply;
    }

    std::string query(const std::string& line) {
        EXPECT_EQ(write(vi_, line), VI_SUCCESS) << line;
        ViStatus st = VI_SUCCESS;
        std::string reply = read(vi_, st);
        EXPECT_GE(st, 0) << line;
        return reply;
    }

    peers::Rm rm_;
    std::unique_ptr<simtest::Sim> sim_;
    ViSession vi_ = VI_NULL;
};

TEST_F(Vxi11, NamesOpenUnderTheirCanonicalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"tcpip::127.0.0.1::instr", "TCPIP0::127.0.0.1::inst0::INSTR"},
        {"TCPIP7::LocalHost::INST0::INSTR", "TCPIP7::localhost::inst0::INSTR"},
        {"TCPIP0::127.0.0.1::GPIB0,5::INSTR", "TCPIP0::127.0.0.1::gpib0,5::INSTR"},
        {"TCPIP0::127.0.0.1::hpib,5::INSTR", "TCPIP0::127.0.0.1::hpib,5::INSTR"},
    };
    for (const auto& [name, canonical] : cases) {
        const ViSession vi = open(name);
        char text[256] = "";
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
        EXPECT_STREQ(text, canonical);
        viClose(vi);
    }
}

TEST_F(Vxi11, QueriesEndAtTheSuppliesEndAndWritesAtOurs) {
    char text[256] = "";
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RSRC_CLASS, text), VI_SUCCESS);
    EXPECT_STREQ(text, "INSTR");
    ViUInt16 type = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    ViBoolean flag = 0;
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, &flag), VI_ERROR_NSUP_ATTR);

    EXPECT_EQ(query("*IDN?"), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");
    // The write's END gave the supply its line end; nothing was added to it.
    ASSERT_EQ(write(vi_, "VOLT 12.5"), VI_SUCCESS);
    EXPECT_EQ(query("VOLT?"), "+1.25000E+01\r");
    EXPECT_EQ(sim_->log(), (std::vector<std::string>{"*IDN?\n", "VOLT 12.5\n", "VOLT?\n"}));
}

TEST_F(Vxi11, ARepliesLongerThanTheServerGivesAtOnceArrivesWhole) {
    sim_->fault("OVERSIZE 300 MATCH *IDN");
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    const std::string reply = read(vi_, st);
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(reply, std::string(300, 'A') + "\r");
}

TEST_F(Vxi11, ACountSmallerThanTheReplyLeavesTheRestForTheNextRead) {
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    const std::string first = read(vi_, st, 9);
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    const std::string rest = read(vi_, st);
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(first + rest, "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");
}

TEST_F(Vxi11, AWriteLongerThanTheServerTakesGoesInPiecesAsOneLine) {
    // The simulator refuses a piece above its limit, and ends a line only at
    // END: one record means END came with the last piece only.
    std::string line = "*CLS";
    while (line.size() < 200) line += ";*CLS";
    ASSERT_EQ(write(vi_, line), VI_SUCCESS);
    EXPECT_EQ(sim_->log(1), (std::vector<std::string>{line + "\n"}));
}

TEST_F(Vxi11, WithoutEndTheLineStaysOpen) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write(vi_, "VOLT "), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(vi_, "7"), VI_SUCCESS);
    EXPECT_EQ(sim_->log(1), (std::vector<std::string>{"VOLT 7\n"}));
}

TEST_F(Vxi11, TheTerminationCharacterEndsARead) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(read(vi_, st), "Valdring,");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(read(vi_, st), " QRV100-150,");
}

TEST_F(Vxi11, StatusByteClearAndTrigger) {
    // A command error with its event enabled shows in the status byte's
    // event summary bit.
    ASSERT_EQ(write(vi_, "*ESE 32"), VI_SUCCESS);
    ASSERT_EQ(write(vi_, "NOSUCHCOMMAND"), VI_SUCCESS);
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x20, 0x20);
    ASSERT_EQ(write(vi_, "*CLS"), VI_SUCCESS);
    ASSERT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x20, 0);

    // A reply nobody read is gone after a device clear.
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(viClear(vi_), VI_SUCCESS);
    EXPECT_EQ(query("VOLT?"), "+0.00000E+00\r");

    EXPECT_EQ(viAssertTrigger(vi_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(vi_, 5), VI_ERROR_INV_PARAMETER);
}

TEST_F(Vxi11, GatewayDevicesAreTheirOwnResources) {
    const ViSession gpib = open("TCPIP0::127.0.0.1::gpib0,5::INSTR");
    ASSERT_EQ(write(gpib, "VOLT 3"), VI_SUCCESS);
    ASSERT_EQ(write(gpib, "VOLT?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(read(gpib, st), "+3.00000E+00\r");
    viClose(gpib);

    ViSession absent = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::gpib0,6::INSTR", VI_NO_LOCK, 0, &absent), VI_ERROR_RSRC_NFOUND);
}

TEST_F(Vxi11, ASlowSupplyIsWaitedForWithinTheTimeout) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kLongTimeoutMs), VI_SUCCESS);
    sim_->fault("SLOW 700 MATCH *IDN");
    EXPECT_EQ(query("*IDN?"), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r");
}

TEST_F(Vxi11, ASupplySlowerThanTheTimeoutIsATimeoutAndItsLateReplyIsNeverTakenForTheNext) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    sim_->fault("SLOW 600 MATCH *IDN");
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    EXPECT_EQ(read(vi_, st), "");
    EXPECT_EQ(st, VI_ERROR_TMO);
    // The link is still in step: the next call gets its own answer.
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
    // The identity comes late; the next query's answer is its own.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kLongTimeoutMs), VI_SUCCESS);
    EXPECT_EQ(query("VOLT?"), "+0.00000E+00\r");
}

TEST_F(Vxi11, TerminateEndsASlowReadAtOnce) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, kLongTimeoutMs), VI_SUCCESS);
    sim_->fault("SLOW 60000 MATCH *IDN");
    ASSERT_EQ(write(vi_, "*IDN?"), VI_SUCCESS);
    std::atomic<bool> started{false};
    ViStatus st = VI_SUCCESS;
    std::thread reader([&] {
        started = true;
        read(vi_, st);
    });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(viTerminate(vi_, VI_NULL, VI_NULL), VI_SUCCESS);
    reader.join();
    // Had the request not reached the server, the read would have waited
    // out the long timeout and ended as one.
    EXPECT_EQ(st, VI_ERROR_ABORT);
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi_, &stb), VI_SUCCESS);
}

TEST_F(Vxi11, TheInstrumentsLockKeepsOtherHostsOut) {
    // Another name for the same instrument has its own kvisa lock, so only
    // the instrument's lock stands between the two: as with a program on
    // another host.
    const ViSession other = open("TCPIP0::localhost::inst0::INSTR");
    ASSERT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viLock(vi_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(write(other, "VOLT 9"), VI_ERROR_RSRC_LOCKED);
    // A refused lock leaves nothing held: the other's unlock has nothing to release.
    EXPECT_EQ(viUnlock(other), VI_ERROR_SESN_NLOCKED);

    EXPECT_EQ(viUnlock(vi_), VI_SUCCESS);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_ERROR_RSRC_LOCKED);  // still nested once
    EXPECT_EQ(viUnlock(vi_), VI_SUCCESS);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(write(vi_, "VOLT 9"), VI_ERROR_RSRC_LOCKED);
    // Closing the holder lets go of the instrument's lock too.
    viClose(other);
    EXPECT_EQ(write(vi_, "VOLT 9"), VI_SUCCESS);
}

TEST_F(Vxi11, ALockWaitedForIsTakenWhenTheHolderLetsGo) {
    const ViSession other = open("TCPIP0::localhost::inst0::INSTR");
    ASSERT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    // The waiter's device_lock is on its way before the holder lets go:
    // the simulator logs nothing for locks, so the waiter announces itself.
    std::atomic<bool> started{false};
    ViStatus st = VI_ERROR_TMO;
    std::thread waiter([&] {
        started = true;
        st = viLock(vi_, VI_EXCLUSIVE_LOCK, kLongTimeoutMs, VI_NULL, VI_NULL);
    });
    while (!started) std::this_thread::yield();
    ASSERT_EQ(viUnlock(other), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(st, VI_SUCCESS);
    viClose(other);
}

TEST_F(Vxi11, ALostServerIsALostConnection) {
    EXPECT_EQ(query("VOLT?"), "+0.00000E+00\r");
    sim_->kill();
    ViStatus st = write(vi_, "VOLT?");
    if (st >= 0) read(vi_, st);
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(write(vi_, "VOLT?"), VI_ERROR_CONN_LOST);
}

TEST(Vxi11Open, NoServerIsResourceNotFound) {
    peers::Rm rm;
    setenv("KORVEL_VXI11_PORTMAP", std::to_string(peers::closedPort()).c_str(), 1);
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    setenv("KORVEL_VXI11_PORTMAP", "12x", 1);
    EXPECT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

}  // namespace

namespace {

// A GPIB board that is a VXI-11 gateway: GPIB<b>::N::INSTR is the gateway's
// device INTERFACE,N.
TEST_F(Vxi11, AGpibBoardCanBeAGateway) {
    const char* settings[] = {"vxi11:127.0.0.1", "vxi11:127.0.0.1:gpib0", "VXI11:LocalHost:GPIB0"};
    for (const char* setting : settings) {
        setenv("KORVEL_GPIB3", setting, 1);
        const ViSession vi = open("GPIB3::5::INSTR");
        ViUInt16 type = 0;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
        EXPECT_EQ(type, VI_INTF_GPIB);
        ASSERT_EQ(write(vi, "VOLT 2"), VI_SUCCESS) << setting;
        ASSERT_EQ(write(vi, "VOLT?"), VI_SUCCESS) << setting;
        ViStatus st = VI_SUCCESS;
        EXPECT_EQ(read(vi, st), "+2.00000E+00\r") << setting;
        ViUInt16 stb = 0xFFFF;
        EXPECT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
        viClose(vi);
    }
    ViSession vi = VI_NULL;
    setenv("KORVEL_GPIB3", "vxi11:127.0.0.1", 1);
    EXPECT_EQ(viOpen(rm_, "GPIB3::6::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    // The gateway's other interface does not exist here.
    setenv("KORVEL_GPIB3", "vxi11:127.0.0.1:gpib1", 1);
    EXPECT_EQ(viOpen(rm_, "GPIB3::5::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    unsetenv("KORVEL_GPIB3");
}

TEST(Vxi11Gateway, MalformedSettingsAreRefusedWithAReason) {
    const char* bad[] = {
        "vxi11:",     "vxi11::gpib0",     "vxi11:host:", "vxi11:host:usb0",    "vxi11:host:gpib", "vxi11:host:gpib0,5",
        "vxi11:[::1", "vxi11:[::1]gpib0", "vxi11:ho st", "vxi11:host:gpib0:x", "vxi11:[host]",    "vxi11:-oProxy",
    };
    peers::Rm rm;
    for (const char* setting : bad) {
        setenv("KORVEL_GPIB4", setting, 1);
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm, "GPIB4::5::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_INV_SETUP) << setting;
        char text[256] = "";
        EXPECT_EQ(kvGpibBoardInfo(4, text, sizeof text), VI_ERROR_INV_SETUP) << setting;
        EXPECT_NE(std::string(text).find("KORVEL_GPIB4"), std::string::npos) << text;
    }
    unsetenv("KORVEL_GPIB4");
}

}  // namespace

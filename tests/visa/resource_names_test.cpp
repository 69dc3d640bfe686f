// Resource names: what opens (and under which canonical name) and what is
// refused before any link is touched.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

namespace {

std::string canonicalName(ViSession vi) {
    char name[256];
    // Filled with a visible character, so a byte the call fails to write shows up in the
    // comparison and cannot pass for a terminator.
    std::fill(std::begin(name), std::end(name), '#');
    if (viGetAttribute(vi, VI_ATTR_RSRC_NAME, name) != VI_SUCCESS) return "<failed>";
    return name;
}

TEST(ResourceNames, MalformedNamesAreRefused) {
    peers::Rm rm;
    // Valid except for its length: 8 characters, then 250 of host, then 14 more make 272.
    const std::string tooLong = "TCPIP0::" + std::string(250, 'h') + "::5025::SOCKET";
    // Several entries sit just past a limit. Ports 0 and 65536 enclose the valid range 1 to 65535,
    // and the port of twenty nines does not fit in 64 bits, so a parser that wraps around would be
    // caught. GPIB address 31 is one more than the 30 that the GPIB test below takes as
    // well-formed, for the primary and the secondary address alike.
    const std::string bad[] = {
        "",
        "TCPIP0::host::5025::SOCKET::x",
        "TCPIP0::host::5025",
        "TCPIP0::host::SOCKET",
        "TCPIP0::::5025::SOCKET",
        "TCPIP0::host::0::SOCKET",
        "TCPIP0::host::65536::SOCKET",
        "TCPIP0::host::99999999999999999999::SOCKET",
        "TCPIP0::host::-1::SOCKET",
        "TCPIP0::host::+5025::SOCKET",
        "TCPIP0::host::0x13A1::SOCKET",
        "TCPIP0::host::::SOCKET",
        "TCPIP0::host::5025::INSTR",
        "TCPIPx::host::5025::SOCKET",
        "TCPIP-1::host::5025::SOCKET",
        "TCPIP0::ho st::5025::SOCKET",
        "TCPIP0::-oProxy::5025::SOCKET",
        "TCPIP0::host;rm::5025::SOCKET",
        "TCPIP0::::1::5025::SOCKET",
        "TCPIP0::[::1::5025::SOCKET",
        "TCPIP0::[::1]x::5025::SOCKET",
        "TCPIP0::[]::5025::SOCKET",
        "TCPIP0::[host]::5025::SOCKET",
        "TCPIP0::[::1%]::5025::SOCKET",
        "TCPIP0::host::5025::SOCKET\n",
        tooLong,
        "PRLGX-TCPIP0::host::1234::INSTR",
        "PRLGX-TCPIP0::host::0::INTFC",
        "PRLGX-TCPIP0::host::1234::x::INTFC",
        "PRLGX-TCPIP0::::INTFC",
        "PRLGX-TCPIPx::host::INTFC",
        "PRLGX-ASRL0::dev/ttyUSB0::INTFC",
        "PRLGX-ASRL0::/dev/../tmp/x::INTFC",
        "PRLGX-ASRL0::/dev/ttyUSB0::1::INTFC",
        "PRLGX-USB0::x::INTFC",
        "ASRL::INSTR",
        "ASRL0::INSTR",
        "ASRL1",
        "ASRL1::",
        "ASRL1::INSTR::x",
        "ASRL1::SOCKET",
        "ASRLx::INSTR",
        "ASRL-1::INSTR",
        "ASRLdev/ttyS0::INSTR",
        "ASRL/::INSTR",
        "ASRL/dev/../etc/passwd::INSTR",
        "ASRL/dev/ttyS0/..::INSTR",
        "ASRL/dev/tty::x::INSTR",
        "GPIB::31::INSTR",
        "GPIB::5::99::INSTR",
        "GPIB::5::31::INSTR",
        "GPIB::5::96::INSTR",
        "GPIB::::INSTR",
        "GPIB::5",
        "GPIB::5::INSTR::x",
        "GPIB::5::1::2::INSTR",
        "GPIBx::5::INSTR",
        "USB0::0x1234::0x5678::SN::INSTR",
        "FOO::INSTR",
        "::INSTR",
    };
    for (const std::string& name : bad) {
        // Starts as something other than VI_NULL, so the check below proves that a refused open
        // clears the caller's handle.
        ViSession vi = 0x1234;
        EXPECT_EQ(viOpen(rm, name.c_str(), VI_NO_LOCK, 0, &vi), VI_ERROR_INV_RSRC_NAME) << '"' << name << '"';
        EXPECT_EQ(vi, VI_NULL);
    }
    ViSession vi;
    // A null name must give the same status as a malformed one, not a crash.
    EXPECT_EQ(viOpen(rm, nullptr, VI_NO_LOCK, 0, &vi), VI_ERROR_INV_RSRC_NAME);
}

TEST(ResourceNames, SocketNamesOpenUnderTheirCanonicalForm) {
    peers::Rm rm;
    peers::TcpPeer v4;
    ASSERT_TRUE(v4.listening());
    const std::string port = std::to_string(v4.port());
    // The canonical form has upper-case keywords, a board number, a lower-case host and a port
    // without leading zeros. A missing board number becomes 0, while 3 is kept. With port 40000,
    // the last name asks for "0040000" and must come back with "40000".
    const struct {
        std::string name, canonical;
    } cases[] = {
        {"TCPIP0::127.0.0.1::" + port + "::SOCKET", "TCPIP0::127.0.0.1::" + port + "::SOCKET"},
        {"tcpip::127.0.0.1::" + port + "::socket", "TCPIP0::127.0.0.1::" + port + "::SOCKET"},
        {"TcpIp3::LocalHost::00" + port + "::Socket", "TCPIP3::localhost::" + port + "::SOCKET"},
    };
    for (const auto& c : cases) {
        ViSession vi = VI_NULL;
        // Opening succeeds without acceptOne(), because the kernel completes the connection while
        // it waits in the listen backlog. The backlog of 8 is enough for the three made here.
        ASSERT_EQ(viOpen(rm, c.name.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS) << c.name;
        EXPECT_EQ(canonicalName(vi), c.canonical);
        viClose(vi);
    }
}

TEST(ResourceNames, Ipv6HostsAreWrittenInBrackets) {
    peers::TcpPeer v6(true);
    if (!v6.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    peers::Rm rm;
    const std::string port = std::to_string(v6.port());
    ViSession vi = VI_NULL;
    // The address is another spelling of ::1. It connects to the same listener, but the canonical
    // name keeps the spelling given and does not shorten it.
    ASSERT_EQ(viOpen(rm, ("tcpip0::[0:0::1]::" + port + "::SOCKET").c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(canonicalName(vi), "TCPIP0::[0:0::1]::" + port + "::SOCKET");
    // Has to come before send(), since until then the peer holds no connection descriptor.
    v6.acceptOne();
    ASSERT_TRUE(v6.send("v6\n"));
    // Lets the read finish at the newline; only 3 of the 16 bytes asked for will ever arrive.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ViStatus st;
    EXPECT_EQ(peers::readText(vi, 16, st), "v6\n");
    viClose(vi);
}

TEST(ResourceNames, SerialNamesOpenUnderTheirCanonicalForm) {
    peers::Rm rm;
    peers::Pty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    // A numbered port finds its device through this variable, so it must be set before the first
    // open. The last case names the device path itself and does not need it.
    ASSERT_EQ(setenv("KORVEL_ASRL7", pty.slavePath().c_str(), 1), 0);
    const struct {
        std::string name, canonical;
    } cases[] = {
        {"ASRL7::INSTR", "ASRL7::INSTR"},
        {"asrl007::instr", "ASRL7::INSTR"},
        {"asrl" + pty.slavePath() + "::Instr", "ASRL" + pty.slavePath() + "::INSTR"},
    };
    for (const auto& c : cases) {
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(rm, c.name.c_str(), VI_NO_LOCK, 0, &vi), VI_SUCCESS) << c.name;
        EXPECT_EQ(canonicalName(vi), c.canonical);
        ViUInt16 intf = 0;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
        EXPECT_EQ(intf, VI_INTF_ASRL);
        viClose(vi);
    }
    // The environment is shared by the whole test program, so the mapping is removed again.
    unsetenv("KORVEL_ASRL7");
}

TEST(ResourceNames, WellFormedGpibNamesNeedTheGpibLibrary) {
#ifdef KVISA_HAVE_GPIB
    GTEST_SKIP() << "built with a GPIB library";
#else
    peers::Rm rm;
    // These names use the ends of the accepted ranges, 0 and 30, for primary and secondary
    // addresses. They must get past the name check and fail only for want of the library, so the
    // status differs from the one for malformed names.
    for (const char* name :
         {"GPIB::5::INSTR", "gpib0::0::instr", "GPIB1::30::INSTR", "GPIB::5::0::INSTR", "GPIB::5::30::INSTR"}) {
        ViSession vi = 0x1234;
        EXPECT_EQ(viOpen(rm, name, VI_NO_LOCK, 0, &vi), VI_ERROR_LIBRARY_NFOUND) << name;
        EXPECT_EQ(vi, VI_NULL);
    }
    char desc[256] = {};
    EXPECT_EQ(viStatusDesc(rm, VI_ERROR_LIBRARY_NFOUND, desc), VI_SUCCESS);
    // The text has to give the cause and also name the setting that concerns it, so both parts are
    // looked for.
    EXPECT_NE(std::string(desc).find("no GPIB library"), std::string::npos) << desc;
    EXPECT_NE(std::string(desc).find("KORVEL_GPIB"), std::string::npos) << desc;
#endif
}

}  // namespace

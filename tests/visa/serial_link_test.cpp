// The serial link against the master side of a pseudo-terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kvisa.h"
#include "peers.h"

using peers::readText;
using peers::writeText;

namespace {

// Gives each test a fresh pseudo-terminal and an open session on it, with the test holding the
// master side. The timeout of 200 ms keeps reads and writes that are meant to time out short.
// TearDown closes the session while the terminal and the resource manager still exist, because
// members are destroyed only afterwards.
class SerialLink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty_.slavePath().empty());
        ASSERT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_NO_LOCK, 0, &vi_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    }
    void TearDown() override { viClose(vi_); }

    peers::Rm rm_;
    peers::Pty pty_;
    ViSession vi_ = VI_NULL;
};

TEST_F(SerialLink, EndOutAppendsTheTermcharOnlyWhenAsked) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, "VOLT 1"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, ";CURR 2"), VI_SUCCESS);
    // Both writes are collected by one read. Had the first one added a terminator, the read would
    // have stopped at "VOLT 1\r".
    EXPECT_EQ(peers::readUntil(pty_.master(), '\r'), "VOLT 1;CURR 2\r");
}

// Short lines go out joined with their terminator, long ones in two writes;
// either way the terminator arrives right after the line and the count is
// the caller's bytes only.
TEST_F(SerialLink, WritesWithTheTermcharCountOnlyTheCallersBytes) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    // With the terminator, 511 and 512 bytes become 512 and 513, to try both sides of the switch
    // from one write to two. Size 0 sends the terminator alone. Nothing reads the master until
    // viWrite returns, so each size must also fit in what the terminal holds unread.
    for (const size_t size : {size_t{0}, size_t{5}, size_t{511}, size_t{512}, size_t{1500}}) {
        SCOPED_TRACE(size);
        const std::string line(size, 'x');
        // A value that matches none of the sizes, so a count left unwritten is noticed even for
        // the empty line.
        ViUInt32 written = 12345;
        ASSERT_EQ(viWrite(vi_, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(size), &written),
                  VI_SUCCESS);
        EXPECT_EQ(written, size);
        EXPECT_EQ(peers::readUntil(pty_.master(), '\r'), line + "\r");
    }
}

TEST_F(SerialLink, ReadsEndAtTheTermcharByDefault) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    // Both replies arrive together. The first read must stop after "12.5\r" and keep the rest for
    // the second one.
    ASSERT_TRUE(pty_.send("12.5\r3.0\r"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "12.5\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(readText(vi_, 256, st), "3.0\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);

    // From here on '\r' is plain data. Only 3 of the 4 bytes asked for arrive, so the read runs
    // into the timeout, yet it still hands over what it has.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_TRUE(pty_.send("a\rb"));
    EXPECT_EQ(readText(vi_, 4, st), "a\rb");
    EXPECT_EQ(st, VI_ERROR_TMO);
}

// The driver switches the termination character with the supply's
// terminator setting; reads and writes must follow at once.
TEST_F(SerialLink, ANewTermcharGovernsReadsAndWrites) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, "SYST:TERM 2"), VI_SUCCESS);
    EXPECT_EQ(peers::readUntil(pty_.master(), '\r'), "SYST:TERM 2\r");
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
    ASSERT_EQ(writeText(vi_, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(peers::readUntil(pty_.master(), '\n'), "*IDN?\n");
    // The former termination character now sits in the middle of the reply. A read still using it
    // would return just "Valdring\r".
    ASSERT_TRUE(pty_.send("Valdring\rQRV\n"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "Valdring\rQRV\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

// Raw mode: what one side sends the other receives, byte for byte, with no
// echo and no CR/NL translation in either direction.
TEST_F(SerialLink, BytesPassUntranslatedAndUnechoed) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
    // On a terminal with default settings, 0x03 and 0x1a would be taken as the interrupt and
    // suspend keys and '\r' would turn into '\n'. In raw mode all of them arrive as data.
    ASSERT_TRUE(pty_.send("in\r\x03\x1a\n"));
    ViStatus st;
    EXPECT_EQ(readText(vi_, 256, st), "in\r\x03\x1a\n");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    ASSERT_EQ(writeText(vi_, "out\n"), VI_SUCCESS);
    // An echo of "in..." or a CR inserted before the NL would show up here.
    EXPECT_EQ(peers::readUntil(pty_.master(), '\n'), "out\n");
}

// Whether this system's pseudo-terminals can hold a setting at all (some
// sandboxes keep eight data bits and no parity whatever is asked).
bool ptyHolds(tcflag_t cflag) {
    // A terminal of its own, so that probing does not disturb the one the session under test is
    // using.
    peers::Pty probe;
    const int fd = ::open(probe.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // The old framing bits are cleared first; otherwise the size bits of the old and new settings
    // would mix.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | cflag;
    // tcsetattr() reports success when it could make even one of the requested changes. The
    // settings are therefore read back and compared.
    const bool taken = tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &t) == 0 &&
                       (t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB)) == cflag;
    ::close(fd);
    return taken;
}

// Reads the settings through a second descriptor. They belong to the terminal and not to a
// descriptor, so this shows what the session has set. If the open fails, the result is all zeros.
// O_NOCTTY keeps the terminal from becoming the controlling one of the test program.
termios slaveSettings(const peers::Pty& pty) {
    termios t{};
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

// Each setting reaches the terminal, or, where the terminal cannot hold it,
// is refused rather than reported as set.
TEST_F(SerialLink, LineSettingsReachTheTerminalOrAreRefused) {
    // The first five fields are what the session is asked for; speed and framing are what the
    // terminal should then show. One stop bit and no parity add no flag, two stop bits add CSTOPB,
    // and odd parity needs PARODD on top of PARENB.
    struct Case {
        ViUInt32 baud;
        ViUInt16 dataBits, parity, stopBits, flow;
        speed_t speed;
        tcflag_t framing;
    };
    const Case cases[] = {
        {19200, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, B19200, CS8},
        {9600, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_TWO, VI_ASRL_FLOW_RTS_CTS, B9600, CS8 | CSTOPB},
        {115200, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_XON_XOFF, B115200, CS8},
        {9600, 7, VI_ASRL_PAR_EVEN, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, B9600, CS7 | PARENB},
        {9600, 5, VI_ASRL_PAR_ODD, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE, B9600, CS5 | PARENB | PARODD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.dataBits << " bits, parity " << c.parity);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, c.baud), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_STOP_BITS, c.stopBits), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_FLOW_CNTRL, c.flow), VI_SUCCESS);
        if (!ptyHolds(c.framing)) {
            // One refusal is enough, as the terminal may take one setting and not the other.
            // Parity is tried only if the data bits were not refused as unsupported.
            EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, c.dataBits) == VI_ERROR_NSUP_ATTR_STATE ||
                          viSetAttribute(vi_, VI_ATTR_ASRL_PARITY, c.parity) == VI_ERROR_NSUP_ATTR_STATE,
                      true);
            // After a refusal, the session must report what the terminal really holds. Whatever
            // data bits and parity it returns are compared with the terminal's own flags.
            ViUInt16 bits = 0, parity = 9;
            viGetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, &bits);
            viGetAttribute(vi_, VI_ATTR_ASRL_PARITY, &parity);
            const termios t = slaveSettings(pty_);
            EXPECT_EQ(t.c_cflag & CSIZE, bits == 8 ? CS8 : bits == 7 ? CS7 : bits == 6 ? CS6 : CS5);
            EXPECT_EQ((t.c_cflag & PARENB) != 0, parity != VI_ASRL_PAR_NONE);
            // Back to framing that such a terminal can hold, so the next case does not start from
            // a half-applied one.
            ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, 8), VI_SUCCESS);
            ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE), VI_SUCCESS);
            continue;
        }
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_DATA_BITS, c.dataBits), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_PARITY, c.parity), VI_SUCCESS);
        const termios t = slaveSettings(pty_);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.framing);
        // Flow control is not part of the framing mask, so it is checked separately. Each kind
        // must set its own flag and leave the other one off.
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.flow == VI_ASRL_FLOW_RTS_CTS);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.flow == VI_ASRL_FLOW_XON_XOFF);
        // Changing a line setting must not bring back echo, line editing, signal keys or newline
        // translation.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

TEST_F(SerialLink, UnsupportedLineSettingsAreRefusedAndLeaveTheOldValue) {
    // Set beforehand so that the refused rate of 12345 has a known value to leave in place, which
    // is read back at the end.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_BAUD, 19200), VI_SUCCESS);
    const struct {
        ViAttr attr;
        ViAttrState value;
    } cases[] = {
        {VI_ATTR_ASRL_BAUD, 12345},   {VI_ATTR_ASRL_DATA_BITS, 9},  {VI_ATTR_ASRL_PARITY, 7},
        {VI_ATTR_ASRL_STOP_BITS, 15}, {VI_ATTR_ASRL_FLOW_CNTRL, 9}, {VI_ATTR_ASRL_END_OUT, 1},
        {VI_ATTR_ASRL_END_IN, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viSetAttribute(vi_, c.attr, c.value), VI_ERROR_NSUP_ATTR_STATE) << std::hex << c.attr;
    }
    ViUInt32 baud = 0;
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_ASRL_BAUD, &baud), VI_SUCCESS);
    EXPECT_EQ(baud, 19200u);
}

TEST_F(SerialLink, AClosedFarEndIsALostConnection) {
    // Without a time limit the read cannot end in a timeout, so it returns only if the library
    // notices that the master is gone.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    pty_.closeMaster();
    ViStatus st;
    readText(vi_, 256, st);
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
}

// As on a socket: once a line stopped part-way, later writes fail and send
// nothing. A second session's line marks the end of what this one sent.
TEST_F(SerialLink, AfterAWriteStopsPartWayLaterWritesFailAndSendNothing) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    const std::string big(4 << 20, 'x');  // more than the terminal holds unread
    ViUInt32 sent = 0;
    // Nobody reads the master yet. The terminal fills up and the write gives up after the 200 ms
    // set in SetUp, with part of the 4194304 bytes sent.
    ASSERT_EQ(viWrite(vi_, reinterpret_cast<ViConstBuf>(big.data()), static_cast<ViUInt32>(big.size()), &sent),
              VI_ERROR_TMO);
    // With nothing sent, the line would not have stopped part-way and the next check would prove
    // nothing.
    ASSERT_GT(sent, 0u);
    EXPECT_EQ(writeText(vi_, "NEXT"), VI_ERROR_IO);

    std::string arrived;
    // Reading runs in its own thread because the terminal is still full, and the second session
    // can write only as room appears. The limit of 64 MiB is far above the 4 MiB line, so the read
    // ends at the first '\r', which should be the one after MARK.
    std::thread drain([&] { arrived = peers::readUntil(pty_.master(), '\r', size_t{64} << 20); });
    ViSession other = VI_NULL;
    ASSERT_EQ(viOpen(rm_, pty_.resource().c_str(), VI_NO_LOCK, 0, &other), VI_SUCCESS);
    // Longer than the fixture's 200 ms, to leave the draining thread time to make room.
    ASSERT_EQ(viSetAttribute(other, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    EXPECT_EQ(writeText(other, "MARK\r"), VI_SUCCESS);
    // The string belongs to the thread until it is joined, so it is compared only after this.
    drain.join();
    viClose(other);
    // The count reported by the failed write must match what arrived, and MARK must follow at
    // once. A stray terminator or "NEXT\r" would have ended the read early.
    EXPECT_EQ(arrived, std::string(sent, 'x') + "MARK\r");
}

TEST_F(SerialLink, FlushDiscardsArrivedInput) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    ASSERT_TRUE(pty_.send("one\rtwo\r"));
    ViStatus st;
    ASSERT_EQ(readText(vi_, 256, st), "one\r");
    // By now "two\r" may be in the session's own buffer or still in the terminal. The two flags
    // together cover both places.
    EXPECT_EQ(viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    ASSERT_TRUE(pty_.send("three\r"));
    EXPECT_EQ(readText(vi_, 256, st), "three\r");

    // Bytes in the terminal itself: reading the first byte of a late reply
    // proves the rest of it is waiting there.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_TRUE(pty_.send("late\r"));
    ASSERT_EQ(readText(vi_, 1, st), "l");
    EXPECT_EQ(viFlush(vi_, VI_READ_BUF_DISCARD | VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
    // Restored so that the last read ends at '\r' with the termination status; as plain data it
    // would leave the read waiting for 256 bytes until the timeout.
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    ASSERT_TRUE(pty_.send("answer\r"));
    EXPECT_EQ(readText(vi_, 256, st), "answer\r");
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
}

TEST(SerialOpen, PortNumbersComeFromTheEnvironment) {
    peers::Rm rm;
    peers::Pty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    // Maps port number 42 to the test's terminal. The lower-case name used to open it must still
    // find the upper-case variable.
    ASSERT_EQ(setenv("KORVEL_ASRL42", pty.slavePath().c_str(), 1), 0);
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm, "asrl42::instr", VI_NO_LOCK, 0, &vi), VI_SUCCESS);
    char name[256] = {};
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "ASRL42::INSTR");
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    ASSERT_EQ(writeText(vi, "ping"), VI_SUCCESS);
    EXPECT_EQ(peers::readUntil(pty.master(), '\n'), "ping\n");  // default termchar
    viClose(vi);

    // The variable is looked up at each open. With the same name and a new value, the second open
    // goes to the missing device and fails.
    ASSERT_EQ(setenv("KORVEL_ASRL42", "/dev/no-such-port", 1), 0);
    EXPECT_EQ(viOpen(rm, "ASRL42::INSTR", VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND);
    unsetenv("KORVEL_ASRL42");
}

TEST(SerialOpen, DevicesThatAreNotTerminalsAreNotFound) {
    char file[] = "/tmp/kvisa-not-a-tty-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    peers::Rm rm;
    // The names are well-formed, so it is the device that gets refused. The first does not exist,
    // the second is a character device but no terminal, and the third is the regular file just
    // made.
    const std::string names[] = {"ASRL/dev/no-such-port::INSTR", "ASRL/dev/null::INSTR",
                                 std::string("ASRL") + file + "::INSTR"};
    for (const std::string& name : names) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm, name.c_str(), VI_NO_LOCK, 0, &vi), VI_ERROR_RSRC_NFOUND) << name;
    }
    ::unlink(file);
}

}  // namespace

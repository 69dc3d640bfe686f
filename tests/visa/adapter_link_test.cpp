// GPIB devices behind a Prologix-compatible adapter, over loopback TCP and a
// pseudo-terminal, against an adapter played by the test (adapter_peer.h).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapter_peer.h"
#include "kvisa.h"
#include "peers.h"

namespace {

using peers::AdapterPeer;

// Queries are answered "<address>|<query>" with the supply's CR; commands get nothing.
std::string echoReply(int address, const std::string& message) {
    // back() on an empty string is undefined, so the empty check comes first. A query "*IDN?" sent
    // to address 5 gives "5|*IDN?\r", and the number in front shows which device answered.
    if (message.empty() || message.back() != '?') return {};
    return std::to_string(address) + "|" + message + "\r";
}

// Runs its tests once per kind of link, with a fresh peer serving board 0 each time. The peer
// works on its own thread, so a test that sends something without reading a reply has to call
// waitForLog() before it looks at the log.
class AdapterLink : public testing::TestWithParam<AdapterPeer::Over> {
protected:
    void SetUp() override {
        // The lambda goes through the virtual reply(), so a derived fixture changes the devices'
        // answers without building a peer of its own.
        peer_ = std::make_unique<AdapterPeer>(GetParam(), [this](int a, const std::string& m) { return reply(a, m); });
        // This has to follow the peer's construction, because the TCP port in the setting is
        // picked there, and it has to precede the first viOpen of a GPIB0 name.
        setenv("KORVEL_GPIB0", peer_->setting().c_str(), 1);
    }
    void TearDown() override {
        // The peer's thread calls reply(), a virtual of this fixture: it ends
        // before the fixture starts to come apart.
        peer_.reset();
        // The environment outlives the fixture: a setting left here would send later tests in this
        // process to a peer that is gone.
        unsetenv("KORVEL_GPIB0");
    }

    // The adapter set-up: one line more on a terminal (++savecfg 0).
    size_t afterSetup(size_t n) const { return (GetParam() == AdapterPeer::Over::Pty ? 8 : 7) + n; }

    // Runs on the peer's thread with the peer's mutex held. An override must not call log(),
    // withholdReads() or another method that takes that mutex, or it deadlocks.
    virtual std::string reply(int address, const std::string& message) { return echoReply(address, message); }

    ViSession open(const char* name) {
        ViSession vi = VI_NULL;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // need a void function.
        EXPECT_EQ(viOpen(rm_, name, VI_NULL, VI_NULL, &vi), VI_SUCCESS) << name;
        return vi;
    }

    // Leaves in st the status of the step that decided the outcome: the write's if it failed, in
    // which case nothing is read, otherwise the read's. A lost connection therefore shows up in st
    // whichever half notices it.
    std::string query(ViSession vi, const std::string& line, ViStatus& st) {
        st = peers::writeText(vi, line);
        if (st < 0) return {};
        return peers::readText(vi, 1024, st);
    }

    // Cuts at the first "++addr", so the result is the same on both links although the terminal
    // has one set-up line more. Without any "++addr" the result is empty, so a caller that uses
    // front() must first wait for the log.
    std::vector<std::string> logAfterSetup() {
        auto log = peer_->log();
        auto first =
            std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("++addr", 0) == 0; });
        return std::vector<std::string>(first, log.end());
    }

    peers::Rm rm_;
    std::unique_ptr<AdapterPeer> peer_;
};

// gtest appends this to the test's name, so it must be unique per parameter and hold no blanks or
// punctuation.
std::string overName(const testing::TestParamInfo<AdapterPeer::Over>& i) {
    return i.param == AdapterPeer::Over::Tcp ? "Tcp" : "Pty";
}

// The log can be read here without waiting: the peer records each line before it sends an answer,
// so once the last reply has arrived its "++read eoi" is already in the log.
TEST_P(AdapterLink, OpensAsAControllerAndAddressesOnlyWhenTheAddressChanges) {
    const ViSession five = open("GPIB0::5::INSTR");
    const ViSession seven = open("GPIB0::7::INSTR");
    ViStatus st;
    EXPECT_EQ(query(five, "*IDN?", st), "5|*IDN?\r");
    EXPECT_EQ(st, VI_SUCCESS);  // ended by EOI, not by a count or a timeout
    EXPECT_EQ(query(five, "MEAS:VOLT?", st), "5|MEAS:VOLT?\r");
    EXPECT_EQ(query(seven, "*IDN?", st), "7|*IDN?\r");

    auto log = peer_->log();
    // Only the USB (terminal) model keeps settings in EEPROM.
    const bool onTerminal = GetParam() == AdapterPeer::Over::Pty;
    // Eight entries keep begin() + 7 below in range even after the "++savecfg 0" line is erased.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log.front() == "++savecfg 0", onTerminal);
    if (log.front() == "++savecfg 0") log.erase(log.begin());
    const std::vector<std::string> setup(log.begin(), log.begin() + 7);
    // The marker character 254 is the byte 0xfe, which the AdapterReplies fixture deliberately
    // puts inside a reply.
    const std::vector<std::string> expected = {"++mode 1",       "++auto 0",       "++eoi 1",          "++eos 3",
                                               "++eot_enable 1", "++eot_char 254", "++read_tmo_ms 200"};
    EXPECT_EQ(setup, expected);
    // "++addr 5" appears once for two queries to address 5, and "++addr 7" comes only when the
    // other session takes its turn.
    const std::vector<std::string> rest = {"++addr 5",   "5:*IDN?",  "++read eoi", "5:MEAS:VOLT?",
                                           "++read eoi", "++addr 7", "7:*IDN?",    "++read eoi"};
    EXPECT_EQ(logAfterSetup(), rest);
    // The session reports GPIB to its caller, although the bytes travel over TCP or a terminal.
    ViUInt16 intf = 0;
    EXPECT_EQ(viGetAttribute(five, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
    EXPECT_EQ(intf, VI_INTF_GPIB);
    viClose(five);
    viClose(seven);
}

TEST_P(AdapterLink, EveryReservedByteReachesTheDeviceWhole) {
    const ViSession vi = open("GPIB0::5::INSTR");
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the next character is 'd'. The text holds CR, LF, ESC and pluses, the bytes that mean
    // something to the adapter.
    const std::string text = std::string(
        "SYST:NET:DESC \"a+b\rc\x1b"
        "d\nend++\"");
    ASSERT_EQ(peers::writeText(vi, text), VI_SUCCESS);
    ASSERT_TRUE(peer_->waitForLog(afterSetup(2)));
    // The peer ends a line at an unescaped CR or LF, so finding the whole text in one entry shows
    // that both were escaped on the way and that the escapes themselves were removed.
    EXPECT_EQ(peer_->log().back(), "5:" + text);
    viClose(vi);
}

TEST_P(AdapterLink, SecondaryAddressesGoOutInTheBusForm) {
    const ViSession vi = open("GPIB0::5::3::INSTR");
    ASSERT_EQ(peers::writeText(vi, "*CLS"), VI_SUCCESS);
    ASSERT_TRUE(peer_->waitForLog(afterSetup(2)));
    // Secondary address 3 is sent as 96 + 3 = 99.
    EXPECT_EQ(logAfterSetup().front(), "++addr 5 99");
    viClose(vi);
}

TEST_P(AdapterLink, ClearPollAndTriggerGoThroughTheAdapter) {
    const ViSession vi = open("GPIB0::9::INSTR");
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(vi, &stb), VI_SUCCESS);
    // The peer answers a poll with 64 plus the current address, so 73 here also proves that
    // address 9 was polled.
    EXPECT_EQ(stb, 64 + 9);
    EXPECT_EQ(viAssertTrigger(vi, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    // The trigger has no answer to wait for, so its line may still be on the way when the call
    // returns. The four entries are the one "++addr" and the three commands.
    ASSERT_TRUE(peer_->waitForLog(afterSetup(4)));
    const std::vector<std::string> expected = {"++addr 9", "++clr", "++spoll", "++trg"};
    EXPECT_EQ(logAfterSetup(), expected);
    viClose(vi);
}

// The peer leaves the first two "++read eoi" unanswered but keeps the reply queued, so the library
// has to ask a third time. The second query then shows that no stray bytes from the repeated reads
// are taken for its reply.
TEST_P(AdapterLink, AReplyLaterThanTheAdaptersWaitIsReadWholeAndLeavesNothingBehind) {
    const ViSession vi = open("GPIB0::5::INSTR");
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    peer_->withholdReads(2);  // the adapter gives up twice before the reply is there
    ViStatus st;
    EXPECT_EQ(query(vi, "MEAS:CURR?", st), "5|MEAS:CURR?\r");
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(query(vi, "MEAS:VOLT?", st), "5|MEAS:VOLT?\r");
    viClose(vi);
}

// Replies whose bytes hold the end marker, NULs, or run past 256 bytes.
class AdapterReplies : public AdapterLink {
protected:
    // Ignores the address, since one device is enough here. An unknown message returns an empty
    // string, which queues nothing.
    std::string reply(int, const std::string& message) override {
        if (message == "BIN?")
            return std::string(
                "a\xfe"
                "b\0c\xfe\xfe"
                "d\r",
                9);
        // 300 characters and the CR make 301 bytes, more than the 256 asked for by the short reads
        // in the test.
        if (message == "LONG?") return std::string(300, 'A') + "\r";
        if (message == "EMPTY?") return std::string("\r");
        return {};
    }
};

// A 0xfe inside the data looks just like the end marker the adapter appends, so the read must tell
// the two apart and neither stop early nor drop a byte.
TEST_P(AdapterReplies, AreReadWholeWhateverTheyHold) {
    const ViSession vi = open("GPIB0::5::INSTR");
    ViStatus st;
    // The length 9 is given because the bytes include a NUL: without it the string would end after
    // "a\xfeb".
    EXPECT_EQ(query(vi, "BIN?", st), std::string("a\xfe"
                                                 "b\0c\xfe\xfe"
                                                 "d\r",
                                                 9));
    EXPECT_EQ(st, VI_SUCCESS);
    EXPECT_EQ(query(vi, "LONG?", st), std::string(300, 'A') + "\r");
    EXPECT_EQ(st, VI_SUCCESS);
    // A reply longer than the read's count: the rest comes with the next read,
    // without asking the device again.
    ASSERT_EQ(peers::writeText(vi, "LONG?"), VI_SUCCESS);
    // Of the 301 bytes this read takes 256 and reports the full count, not the end. The next one
    // gets the remaining 45, 44 letters and the CR, and only then reports a normal end.
    EXPECT_EQ(peers::readText(vi, 256, st), std::string(256, 'A'));
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(peers::readText(vi, 256, st), std::string(44, 'A') + "\r");
    EXPECT_EQ(st, VI_SUCCESS);
    viClose(vi);
}

// Both sessions share one adapter, which has a single current address. If one thread's "++addr"
// slipped between the other's write and read, a reply would carry the wrong number or not come at
// all.
TEST_P(AdapterLink, TwoAddressesFromTwoThreadsEachGetTheirOwnReplies) {
    const ViSession five = open("GPIB0::5::INSTR");
    const ViSession seven = open("GPIB0::7::INSTR");
    // Atomic because both workers count into it.
    std::atomic<int> wrong{0};
    auto worker = [&](ViSession vi, int address) {
        for (int i = 0; i < 40; ++i) {
            const std::string q = "Q" + std::to_string(i) + "?";
            ViStatus st;
            const std::string r = query(vi, q, st);
            if (st < 0 || r != std::to_string(address) + "|" + q + "\r") ++wrong;
        }
    };
    std::thread a(worker, five, 5);
    std::thread b(worker, seven, 7);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    viClose(five);
    viClose(seven);
}

TEST_P(AdapterLink, APulledAdapterIsALostConnectionForEverySessionOnIt) {
    const ViSession five = open("GPIB0::5::INSTR");
    const ViSession seven = open("GPIB0::7::INSTR");
    ViStatus st;
    EXPECT_EQ(query(five, "*IDN?", st), "5|*IDN?\r");
    // pull() returns once the peer has closed its end, so the next query meets a link that is
    // already gone.
    peer_->pull();
    query(five, "*IDN?", st);
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    // This session has sent nothing yet, but it shares the lost link and so must report the same
    // error.
    query(seven, "*IDN?", st);
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_EQ(peers::writeText(five, "*CLS"), VI_ERROR_CONN_LOST);
    viClose(five);
    viClose(seven);
}

TEST_P(AdapterLink, TerminateEndsASlowReplyAndTheDeviceIsClearedBeforeItsNextQuery) {
    const ViSession vi = open("GPIB0::5::INSTR");
    // With no timeout and the reply withheld practically for good, viTerminate is what can end the
    // read.
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE);
    peer_->withholdReads(1000000);
    ASSERT_EQ(peers::writeText(vi, "MEAS:VOLT?"), VI_SUCCESS);
    ViStatus st = VI_SUCCESS;
    std::thread reader([&] { peers::readText(vi, 256, st); });
    // The request is kept until a read waits, so it cannot be missed.
    EXPECT_EQ(viTerminate(vi, VI_NULL, VI_NULL), VI_SUCCESS);
    reader.join();
    // st is written by the reader thread, so it is looked at only after join().
    EXPECT_EQ(st, VI_ERROR_ABORT);
    peer_->withholdReads(0);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    EXPECT_EQ(query(vi, "*IDN?", st), "5|*IDN?\r");
    const auto log = logAfterSetup();
    // The peer keeps one reply per address, and a new query replaces the old one. The right answer
    // to "*IDN?" would therefore come even without a clear, so the log has to prove that "++clr"
    // was sent.
    EXPECT_NE(std::find(log.begin(), log.end(), "++clr"), log.end());
    viClose(vi);
}

TEST_P(AdapterLink, ASecondProcessIsToldTheAdapterIsHeld) {
    const ViSession vi = open("GPIB0::5::INSTR");
    ViStatus st;
    EXPECT_EQ(query(vi, "*IDN?", st), "5|*IDN?\r");
    // A fresh program, not a fork: a fork would inherit this one's adapter.
    const pid_t child = fork();
    if (child == 0) {
        // exec keeps the environment, so the child also inherits KORVEL_GPIB0 from SetUp() and
        // aims at the same adapter.
        setenv("KVISA_TEST_SECOND_PROCESS", "1", 1);
        // /proc/self/exe is this same test binary. The filter must match the name of the test
        // below, because a gtest run that selects nothing also exits with 0.
        execl("/proc/self/exe", "visa_tests", "--gtest_filter=SecondProcess.FindsTheAdapterHeld", nullptr);
        // Reached only if execl failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, and the 2 makes the check below fail.
        _exit(2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    viClose(vi);
}

// Run by the test above in a process of its own.
TEST(SecondProcess, FindsTheAdapterHeld) {
    // In an ordinary run this skips. A skipped test exits with 0 too, so the parent has to set the
    // variable for its result to mean anything.
    if (std::getenv("KVISA_TEST_SECOND_PROCESS") == nullptr)
        GTEST_SKIP() << "run by ASecondProcessIsToldTheAdapterIsHeld";
    peers::Rm rm;
    ViSession other = VI_NULL;
    // Address 7, not the 5 the parent uses: the adapter as a whole is held, not one instrument on
    // it.
    EXPECT_EQ(viOpen(rm, "GPIB0::7::INSTR", VI_NULL, VI_NULL, &other), VI_ERROR_RSRC_BUSY);
    char text[256];
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_ERROR_RSRC_BUSY, text), VI_SUCCESS);
    EXPECT_NE(std::string(text).find("another process"), std::string::npos) << text;
}

// A derived fixture is a suite of its own for gtest and does not run its base's tests, so each of
// the two needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(EachWay, AdapterLink, testing::Values(AdapterPeer::Over::Tcp, AdapterPeer::Over::Pty),
                         overName);
INSTANTIATE_TEST_SUITE_P(EachWay, AdapterReplies, testing::Values(AdapterPeer::Over::Tcp, AdapterPeer::Over::Pty),
                         overName);

// No environment setting is involved: opening the interface name, with 3 as its board number, is
// what makes GPIB3::12 reachable. The board text then gives that name as its source.
TEST(AdapterNames, APrologixInterfaceNameBindsItsBoardForTheProcess) {
    AdapterPeer peer(AdapterPeer::Over::Tcp, echoReply);
    peers::Rm rm;
    const std::string intfc = "PRLGX-TCPIP3::127.0.0.1::" + std::to_string(peer.port()) + "::INTFC";
    ViSession adapter = VI_NULL, dev = VI_NULL;
    ASSERT_EQ(viOpen(rm, intfc.c_str(), VI_NULL, VI_NULL, &adapter), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "GPIB3::12::INSTR", VI_NULL, VI_NULL, &dev), VI_SUCCESS);
    ASSERT_EQ(peers::writeText(dev, "*IDN?"), VI_SUCCESS);
    ViStatus st;
    EXPECT_EQ(peers::readText(dev, 256, st), "12|*IDN?\r");
    char text[256];
    EXPECT_EQ(kvGpibBoardInfo(3, text, sizeof text), VI_SUCCESS);
    EXPECT_EQ(std::string(text), "prologix:127.0.0.1:" + std::to_string(peer.port()) + " (from " + intfc + ")");
}

// Each malformed setting is refused at open with VI_ERROR_INV_SETUP, and the
// board's text says what is wrong.
TEST(AdapterSettings, EachMalformedValueIsRefusedWithAMessage) {
    // Each case pairs a setting with a piece of the message it must produce. The part after
    // "prologix:" is what gets judged: "prologix:::1" leaves "::1", an IPv6 address without
    // brackets, while "prologix::1234" leaves ":1234", a port with no host.
    const struct {
        const char* value;
        const char* says;
    } kCases[] = {
        {"", "empty"},
        {"prologix", "no scheme"},
        {"prologix:", "no address"},
        {"usbtmc:/dev/usbtmc0", "unknown kind of adapter 'usbtmc'"},
        {"prologix:dev/ttyUSB0", "host name"},
        {"prologix:./ttyUSB0", "absolute path"},
        {"prologix:/dev/../etc/passwd", "'..'"},
        {"prologix:host:0", "port must be a number from 1 to 65535"},
        {"prologix:host:65536", "port must be a number from 1 to 65535"},
        {"prologix:host:12a", "port must be a number"},
        {"prologix:host:", "port after ':' is empty"},
        {"prologix:::1", "IPv6 address must be written in brackets"},
        {"prologix:[::1", "closing ']'"},
        {"prologix:[::1]1234", "expected ':PORT'"},
        {"prologix:[::1]:", "port after ':' is empty"},
        {"prologix::1234", "host name"},
        {"prologix:[zz]:1234", "not an IPv6 address"},
        {"prologix:ho st", "blank or a control character"},
        {"prologix:-host", "host name"},
    };
    peers::Rm rm;
    for (const auto& c : kCases) {
        // All cases share one resource manager, so the setting has to be looked up again at each
        // open.
        setenv("KORVEL_GPIB0", c.value, 1);
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm, "GPIB0::5::INSTR", VI_NULL, VI_NULL, &vi), VI_ERROR_INV_SETUP) << c.value;
        char text[256];
        // The call fails but still fills in the text, which must also name the variable to
        // correct.
        EXPECT_EQ(kvGpibBoardInfo(0, text, sizeof text), VI_ERROR_INV_SETUP) << c.value;
        EXPECT_NE(std::string(text).find(c.says), std::string::npos) << c.value << " -> " << text;
        EXPECT_NE(std::string(text).find("KORVEL_GPIB0"), std::string::npos) << text;
    }
    unsetenv("KORVEL_GPIB0");
}

TEST(AdapterSettings, TheConfigurationFileNamesBoardsAndTheEnvironmentOverridesIt) {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/kvisa-conf-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = std::string(folder) + "/korvel";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    {
        std::ofstream f(dir + "/gpib.conf");
        f << "# adapters\n\nGPIB0 = prologix:/dev/ttyUSB0\ngpib2=prologix:[fe80::1%eth0]:4000\n";
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    // The environment wins over the file, so a leftover value would hide what the file says.
    unsetenv("KORVEL_GPIB0");
    char text[256];
    EXPECT_EQ(kvGpibBoardInfo(0, text, sizeof text), VI_SUCCESS);
    EXPECT_STREQ(text, "prologix:/dev/ttyUSB0 (from $XDG_CONFIG_HOME/korvel/gpib.conf line 3)");
    EXPECT_EQ(kvGpibBoardInfo(2, text, sizeof text), VI_SUCCESS);
    EXPECT_STREQ(text, "prologix:[fe80::1%eth0]:4000 (from $XDG_CONFIG_HOME/korvel/gpib.conf line 4)");
    setenv("KORVEL_GPIB0", "prologix:lab-adapter", 1);
    EXPECT_EQ(kvGpibBoardInfo(0, text, sizeof text), VI_SUCCESS);
    EXPECT_STREQ(text, "prologix:lab-adapter (from KORVEL_GPIB0)");
    unsetenv("KORVEL_GPIB0");
    {
        // Opening the stream again empties the file, and the inner block closes it so that the
        // text is on disk before the library reads it.
        std::ofstream f(dir + "/gpib.conf");
        f << "GPIB0 = prologix:/dev/ttyUSB0\nthis is not a setting\n";
    }
    EXPECT_EQ(kvGpibBoardInfo(0, text, sizeof text), VI_ERROR_INV_SETUP);
    EXPECT_STREQ(text,
                 "GPIB0 setting refused: $XDG_CONFIG_HOME/korvel/gpib.conf line 2: expected 'GPIB<board> = "
                 "prologix:...'");
    // rmdir removes only empty directories, so the order is file, inner folder, outer folder.
    unlink((dir + "/gpib.conf").c_str());
    rmdir(dir.c_str());
    rmdir(folder);
#ifndef KVISA_HAVE_GPIB
    // With neither a setting nor the file left, the text must explain both ways to name an
    // adapter. XDG_CONFIG_HOME still points at the removed folder here, which keeps a developer's
    // own configuration out of the result.
    EXPECT_EQ(kvGpibBoardInfo(0, text, sizeof text), VI_ERROR_LIBRARY_NFOUND);
    EXPECT_NE(std::string(text).find("KORVEL_GPIB0=prologix:/dev/ttyUSB0"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("korvel/gpib.conf"), std::string::npos) << text;
    EXPECT_LT(std::string(text).size(), 256u);
#endif
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

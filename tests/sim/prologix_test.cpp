// The GPIB adapter face, spoken to byte for byte as a host program would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_client.h"
#include "sim_fixture.h"
#include "supply_link.h"

namespace {

using simtest::LineClient;
using simtest::Sim;

constexpr char kEsc = 27;
// The end marker the tests have the adapter send when it sees EOI.
constexpr char kMarker = 4;

enum class Link {
    Tcp,
    Pty
};

Sim startAdapter(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--prologix-port", "0", "--prologix-pty"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Sim(simtest::argOptions(args));
}

// A host of the adapter. Lines sent during a read wait for its end, so the
// answer of a `++ver` sent behind a read shows where that read stopped.
struct Host {
    Host(Sim& sim, Link link)
        : io(link == Link::Tcp ? LineClient::tcp(sim.prologixPort()) : LineClient::serial(sim.prologixPtyPath())) {}

    void send(const std::string& lines) { io.send(lines); }
    // Everything the adapter sends up to the end of the version line that
    // follows what was sent.
    std::string through(const std::string& lines) {
        io.send(lines + "++ver\n");
        std::optional<std::string> got = io.readUntil("version 1.0\r\n");
        if (!got) throw std::runtime_error("the adapter never answered ++ver after: " + lines);
        return got->substr(0, got->rfind("qrv-sim GPIB adapter"));
    }
    // The answer to one adapter query, without its CR LF.
    std::string ask(const std::string& command) {
        io.send(command + "\n");
        std::optional<std::string> got = io.readUntil("\r\n");
        if (!got) throw std::runtime_error("no answer to " + command);
        return got->substr(0, got->size() - 2);
    }
    // Controller settings every test starts from: no terminator added, EOI
    // on the last byte, and a marker on the supply's EOI.
    void plain() { send("++mode 1\n++auto 0\n++eos 3\n++eoi 1\n++eot_enable 1\n++eot_char 4\n"); }

    LineClient io;
};

std::string escaped(const std::string& data) {
    std::string out;
    for (char c : data) {
        if (c == '\r' || c == '\n' || c == kEsc || c == '+') out += kEsc;
        out += c;
    }
    return out;
}

class AdapterLink : public ::testing::TestWithParam<Link> {};

INSTANTIATE_TEST_SUITE_P(BothFaces, AdapterLink, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const ::testing::TestParamInfo<Link>& info) {
                             return info.param == Link::Tcp ? std::string("Tcp") : std::string("Pty");
                         });

TEST_P(AdapterLink, EscapedBytesReachTheSupplyWholeAndTheReplyEndsWithTheMarker) {
    Sim sim = startAdapter();
    Host host(sim, GetParam());
    host.plain();
    const std::vector<std::string> descriptions = {"a+b",
                                                   "line\rbreak",
                                                   "two\nlines",
                                                   "esc\x1b"
                                                   "aped",
                                                   "++x",
                                                   "+\r\n\x1b+"};
    for (const std::string& text : descriptions) {
        sim.clearLog();
        const std::string line = "SYST:NET:DESC \"" + text + "\"";
        host.send(escaped(line) + "\n");
        EXPECT_EQ(host.through("SYST:NET:DESC?\n++read eoi\n"), "\"" + text + "\"\r" + std::string(1, kMarker)) << text;
        EXPECT_EQ(sim.stateValue("description"), "\"" + text + "\"");
        // The supply got the bytes as sent on the bus: no terminator with
        // ++eos 3, the message ended by EOI.
        EXPECT_EQ(sim.log(2), (std::vector<std::string>{line, "SYST:NET:DESC?"})) << text;
        EXPECT_EQ(sim.adapterLog(3).at(0), escaped(line) + "\n") << text;
    }
}

TEST_P(AdapterLink, AReplyLaterThanThePerCharacterWaitComesAtTheNextRead) {
    Sim sim = startAdapter();
    Host host(sim, GetParam());
    host.plain();
    host.send("++read_tmo_ms 50\n");
    sim.fault("SLOW 1500 MATCH *IDN");
    // The adapter stops after 50 ms without a byte and says nothing of it.
    EXPECT_EQ(host.through("*IDN?\n++read eoi\n"), "");
    ASSERT_TRUE(sim.waitRepliesSent());
    EXPECT_EQ(host.through("++read eoi\n"), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r" + std::string(1, kMarker));
    // Nothing of it is left over.
    EXPECT_EQ(host.through("++read eoi\n"), "");
}

TEST_P(AdapterLink, AddressesHoldSuppliesOfTheirOwn) {
    Sim sim = startAdapter({"--gpib-address", "5,12"});
    Host host(sim, GetParam());
    host.plain();
    const std::string marker(1, kMarker);
    EXPECT_EQ(host.through("*IDN?\n++read eoi\n"), "Valdring, QRV100-150, SN123456, 1.01, 1.01\r" + marker);
    EXPECT_EQ(host.through("++addr 12\n*IDN?\n++read eoi\n"), "Valdring, QRV100-150, SN123412, 1.01, 1.01\r" + marker);
    host.send("SOUR:VOLT 7.5\n");
    EXPECT_EQ(host.through("SOUR:VOLT?\n++read eoi\n"), "+7.50000E+00\r" + marker);
    // The supply the other links serve is at the first address only.
    EXPECT_EQ(sim.stateValue("volts"), "0");
    EXPECT_EQ(host.through("++addr 5\nSOUR:VOLT?\n++read eoi\n"), "+0.00000E+00\r" + marker);
    // Nobody listens at 9: nothing is run, nothing comes back.
    EXPECT_EQ(host.through("++addr 9\n*IDN?\n++read eoi\n"), "");
    EXPECT_EQ(host.through("++spoll 9\n"), "");
}

TEST(PrologixAdapter, EosAndEoiDecideWhatEndsTheMessage) {
    Sim sim = startAdapter();
    Host host(sim, Link::Tcp);
    host.plain();
    struct Case {
        const char* settings;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"++eos 0\n++eoi 1\n", {"*CLS\r\n"}}, {"++eos 1\n++eoi 1\n", {"*CLS\r"}}, {"++eos 2\n++eoi 1\n", {"*CLS\n"}},
        {"++eos 3\n++eoi 1\n", {"*CLS"}},     {"++eos 2\n++eoi 0\n", {"*CLS\n"}}, {"++eos 0\n++eoi 0\n", {"*CLS\r\n"}},
    };
    for (const Case& c : cases) {
        sim.clearLog();
        host.send(c.settings);
        host.send("*CLS\n");
        EXPECT_EQ(sim.log(c.records.size()), c.records) << c.settings;
    }
    // Without EOI and without a terminator the supply waits for the rest.
    sim.clearLog();
    host.send("++eos 3\n++eoi 0\nSOUR:VOLT\n++eos 2\n 3.25\n");
    EXPECT_EQ(sim.log(1), (std::vector<std::string>{"SOUR:VOLT 3.25\n"}));
    EXPECT_EQ(sim.stateValue("volts"), "3.25");
}

TEST(PrologixAdapter, ReadStopsAtEoiAtTheGivenByteOrOnlyWhenTheWaitRunsOut) {
    Sim sim = startAdapter();
    Host host(sim, Link::Tcp);
    host.plain();
    host.send("++read_tmo_ms 20\n*IDN?\n*OPC?\n");
    const std::string idn = "Valdring, QRV100-150, SN123456, 1.01, 1.01\r";
    const std::string marker(1, kMarker);
    // ++read eoi takes one reply; the next stays queued.
    EXPECT_EQ(host.through("++read eoi\n"), idn + marker);
    EXPECT_EQ(host.through("++read eoi\n"), "1\r" + marker);
    // A plain ++read goes on past EOI until the wait runs out.
    host.send("*IDN?\n*OPC?\n");
    EXPECT_EQ(host.through("++read\n"), idn + marker + "1\r" + marker);
    // ++read 44 stops at the first comma.
    host.send("*IDN?\n");
    EXPECT_EQ(host.through("++read 44\n"), "Valdring,");
    EXPECT_EQ(host.through("++read eoi\n"), " QRV100-150, SN123456, 1.01, 1.01\r" + marker);
    // Without the marker the host sees the supply's bytes only.
    host.send("++eot_enable 0\n*OPC?\n");
    EXPECT_EQ(host.through("++read eoi\n"), "1\r");
    // Read-after-write: a query's reply comes without ++read.
    host.send("++eot_enable 1\n++auto 1\n");
    EXPECT_EQ(host.through("*OPC?\n"), "1\r" + marker);
}

TEST(PrologixAdapter, ClearPollAndTriggerReachTheAddressedSupply) {
    Sim sim = startAdapter();
    Host host(sim, Link::Tcp);
    host.plain();
    EXPECT_EQ(host.ask("++spoll"), "0");
    // A reply waiting sets MAV; a selected device clear throws it away.
    host.send("*IDN?\n");
    EXPECT_EQ(host.ask("++spoll"), "16");
    host.send("++clr\n");
    EXPECT_EQ(host.ask("++spoll 5"), "0");
    EXPECT_EQ(host.through("++read eoi\n"), "");
    // An error in the queue sets bit 2.
    host.send("NOT:A:COMMAND\n");
    EXPECT_EQ(host.ask("++spoll"), "4");
    host.send("*CLS\n");
    // A bus trigger fires the preset values.
    host.send("SOUR:VOLT 2\nVOLT:TRIG 6.5\n");
    EXPECT_EQ(sim.stateValue("volts"), "2");
    host.send("++trg\n");
    EXPECT_EQ(host.ask("++spoll"), "0");
    EXPECT_EQ(sim.stateValue("volts"), "6.5");
}

TEST(PrologixAdapter, SettingsAnswerWhenAskedAndRefuseWhatIsOutOfRange) {
    Sim sim = startAdapter({"--gpib-address", "7"});
    Host host(sim, Link::Tcp);
    EXPECT_EQ(host.ask("++addr"), "7");
    host.send("++addr 9 96\n");
    EXPECT_EQ(host.ask("++addr"), "9 96");
    host.send("++addr 31\n++addr 4 95\n");
    EXPECT_EQ(host.ask("++addr"), "9 96");
    const struct {
        const char* name;
        const char* good;
        const char* bad;
    } settings[] = {
        {"++mode", "1", "2"},
        {"++auto", "1", "3"},
        {"++eoi", "0", "2"},
        {"++eos", "2", "4"},
        {"++eot_enable", "1", "-1"},
        {"++eot_char", "255", "256"},
        {"++read_tmo_ms", "3000", "3001"},
        {"++savecfg", "0", "x"},
    };
    for (const auto& s : settings) {
        host.send(std::string(s.name) + " " + s.good + "\n");
        host.send(std::string(s.name) + " " + s.bad + "\n");
        EXPECT_EQ(host.ask(s.name), s.good) << s.name;
    }
    EXPECT_EQ(host.ask("++read_tmo_ms 0\n++read_tmo_ms"), "3000");
    EXPECT_EQ(host.ask("++bogus"), "Unrecognized command");
    EXPECT_NE(host.ask("++ver").find("qrv-sim"), std::string::npos);
}

TEST(PrologixAdapter, ResetRestoresWhatWasLastSaved) {
    Sim sim = startAdapter();
    Host host(sim, Link::Tcp);
    host.send("++eos 1\n++savecfg 0\n++eos 2\n++addr 8\n++rst\n");
    EXPECT_EQ(host.ask("++eos"), "1");
    EXPECT_EQ(host.ask("++addr"), "5");
}

TEST(PrologixAdapter, FaultsAndCannedRepliesApplyBehindTheAdapter) {
    Sim sim = startAdapter();
    const std::string marker(1, kMarker);
    {
        Host host(sim, Link::Tcp);
        host.plain();
        sim.fault("GARBLE MATCH *IDN");
        EXPECT_EQ(host.through("*IDN?\n++read eoi\n"), "#%&GARBLED&%#\r" + marker);
        sim.fault("NONE");
        sim.fault("SILENT MATCH *IDN");
        EXPECT_EQ(host.through("*IDN?\n++read eoi\n"), "");
        sim.fault("NONE");
        // A canned reply without its terminator has no END either: no marker.
        sim.cannedReply("*OPC?", "half\\c");
        EXPECT_EQ(host.through("++read_tmo_ms 20\n*OPC?\n++read eoi\n"), "half");
        sim.control("SIM:REPLY:CLEAR");
        // CUT: the first bytes, then the host link goes down.
        sim.fault("CUT 4 MATCH *IDN");
        host.send("*IDN?\n++read eoi\n");
        EXPECT_EQ(host.io.readUntil("Vald"), "Vald");
        EXPECT_TRUE(host.io.waitClosed());
    }
    {
        Host host(sim, Link::Tcp);
        host.plain();
        sim.clearLog();
        sim.fault("DROP MATCH *RST");
        host.send("*RST\n");
        EXPECT_TRUE(host.io.waitClosed());
        EXPECT_EQ(sim.log(1), (std::vector<std::string>{"*RST"}));
    }
    // On the pseudo-terminal a drop only loses the message.
    Host pty(sim, Link::Pty);
    pty.plain();
    sim.fault("DROP MATCH *RST");
    pty.send("*RST\n");
    EXPECT_EQ(pty.through("*OPC?\n++read eoi\n"), "1\r" + marker);
}

TEST(PrologixAdapter, RecordsCarryTheHostTheyCameFrom) {
    Sim sim = startAdapter();
    LineClient scpi = LineClient::tcp(sim.port());
    Host host(sim, Link::Tcp);
    host.plain();
    scpi.send("SOUR:VOLT 1\r");
    EXPECT_EQ(sim.log(1).size(), 1u);
    host.send("SOUR:VOLT 2\n");
    std::vector<Sim::Origin> records = sim.originLog();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].bytes, "SOUR:VOLT 2");
    EXPECT_NE(records[0].client, records[1].client);
    // One supply behind both faces.
    EXPECT_EQ(sim.stateValue("volts"), "2");
}

}  // namespace

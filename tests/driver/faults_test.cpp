// Every kind of driver function against what a supply or its link can do
// wrong: say nothing, hang up before or during a reply, answer with too many
// bytes, with NULs or without a line end, answer late. Each case checks the
// status the transaction rule gives, which outputs were written, that the
// lock was released, and that the session (or a new one, once the link is
// gone) goes on with no stale reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "driver_fixture.h"

using ::testing::ElementsAreArray;

namespace {

constexpr ViUInt32 kTimeoutMs = 300;
// "Just inside": a delay well under the timeout, so a loaded machine still
// gets the reply in time; "just outside": a delay well beyond it.
constexpr ViUInt32 kPatientTimeoutMs = 1000;
constexpr int kInTimeDelayMs = 300;
constexpr int kLateDelayMs = 1500;
// Far beyond any timeout here: a call still running then has hung.
constexpr auto kHangGuard = std::chrono::seconds(30);

constexpr double kUntouchedReal = -999;
constexpr ViInt32 kUntouchedNumber = -999;
constexpr std::size_t kTextSize = 300;

// Every output a function under test can fill, each starting from a value no
// reply gives. The text is filled with 'x' so that a reply stored without its
// NUL shows.
struct Outputs {
    Outputs() {
        std::memset(text, 'x', sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    ViReal64 real[2] = {kUntouchedReal, kUntouchedReal};
    ViInt32 number = kUntouchedNumber;
    char text[kTextSize];
};

std::string realText(double v) {
    char out[64];
    std::snprintf(out, sizeof out, "%g", v);
    return out;
}

// What a function makes of one reply, in the terms of its outputs, from the
// bytes the read delivered (a C string ends at the first NUL).
std::string asReal(const std::string& received) { return realText(std::strtod(received.c_str(), nullptr)); }
std::string asText(const std::string& received) { return received.c_str(); }
std::string asError(const std::string& received) {
    const std::string shown = received.c_str();
    int number = kUntouchedNumber;
    std::sscanf(shown.c_str(), "%d", &number);
    std::string text;
    if (const std::size_t comma = shown.find(','); comma != std::string::npos)
        text = shown.substr(std::min(comma + 2, shown.size()));
    return std::to_string(number) + "|" + text;
}

struct Target {
    const char* name;
    std::vector<std::string> lines;  // as sent, without the line end
    std::function<ViStatus(ViSession, Outputs&)> call;
    // For queries, one entry per line: the outputs that line fills.
    std::function<std::vector<std::string>(const Outputs&)> view;
    std::function<std::string(const std::string&)> convert;
    std::vector<std::string> healthy;    // the entries after a normal exchange
    std::vector<std::string> untouched;  // the entries of lines never converted

    bool query() const { return !healthy.empty(); }
};

// A function that only writes: no outputs.
Target command(const char* name, std::vector<std::string> lines, std::function<ViStatus(ViSession, Outputs&)> call) {
    return {name, std::move(lines), std::move(call), nullptr, nullptr, {}, {}};
}

std::vector<std::string> realsView(const Outputs& o, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(realText(o.real[i]));
    return out;
}

const std::vector<Target>& targets() {
    static const std::vector<Target> kAll = {
        command("GenerateDCVolt", {"SOURCE:VOLTAGE 12.000000"},
                [](ViSession v, Outputs&) { return KORVEL_GenerateDCVolt(v, 12); }),
        {"MeasureDCVolt",
         {"MEASURE:VOLTAGE?"},
         [](ViSession v, Outputs& o) { return KORVEL_MeasureDCVolt(v, o.real); },
         [](const Outputs& o) { return realsView(o, 1); },
         asReal,
         {"0"},
         {realText(kUntouchedReal)}},
        {"idQuery",
         {"*IDN?"},
         [](ViSession v, Outputs& o) { return KORVEL_idQuery(v, o.text); },
         [](const Outputs& o) { return std::vector<std::string>{o.text}; },
         asText,
         {"Valdring, QRV100-150, SN123456, 1.01, 1.01\r"},
         {std::string(kTextSize - 1, 'x')}},
        {"errorQuery",
         {"SYSTEM:ERROR?"},
         [](ViSession v, Outputs& o) { return KORVEL_errorQuery(v, &o.number, o.text); },
         [](const Outputs& o) { return std::vector<std::string>{std::to_string(o.number) + "|" + o.text}; },
         asError,
         {"0|No Error\r"},
         {std::to_string(kUntouchedNumber) + "|" + std::string(kTextSize - 1, 'x')}},
        command("ConfigSoftLimits", {"SOURCE:VOLTAGE:LIMIT 50.000000", "SOURCE:CURRENT:LIMIT 75.500000"},
                [](ViSession v, Outputs&) { return KORVEL_ConfigSoftLimits(v, 50, 75.5); }),
        {"SoftLimitsQuery",
         {"SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?"},
         [](ViSession v, Outputs& o) { return KORVEL_SoftLimitsQuery(v, &o.real[0], &o.real[1]); },
         [](const Outputs& o) { return realsView(o, 2); },
         asReal,
         {"100", "150"},
         {realText(kUntouchedReal), realText(kUntouchedReal)}},
        // Zeroes both ratings once it holds the lock, before it sends anything.
        {"ModelQuery",
         {"CALIBRATE:MODEL:VOLTAGE?", "CALIBRATE:MODEL:CURRENT?"},
         [](ViSession v, Outputs& o) { return KORVEL_ModelQuery(v, &o.real[0], &o.real[1]); },
         [](const Outputs& o) { return realsView(o, 2); },
         asReal,
         {"100", "150"},
         {"0", "0"}},
        command("ConfigPowerOn",
                {"CALIBRATE:INITIAL:VOLTAGE 12.000000", "CALIBRATE:INITIAL:CURRENT 2.500000",
                 "CALIBRATE:INITIAL:VOLTAGE:PROTECTION 13.200000", "CALIBRATE:UNLOCK \"3091\"", "CALIBRATE:STORE",
                 "CALIBRATE:LOCK"},
                [](ViSession v, Outputs&) { return KORVEL_ConfigPowerOn(v, 12, 2.5, 13.2); }),
        command("VoltMode", {"OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66", "*SRE 64"},
                [](ViSession v, Outputs&) { return KORVEL_VoltMode(v, 1); }),
        command("CurrMode", {"OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65", "*SRE 64"},
                [](ViSession v, Outputs&) { return KORVEL_CurrMode(v, 1); }),
    };
    return kAll;
}

enum class Fault {
    Silence,
    HangUpBeforeReply,
    HangUpMidReply,
    Reply255,
    Reply256,
    Reply300,
    Reply256NoLineEnd,
    NulBytes,
    NoLineEnd,
    SlowInTime,
    SlowLate,
};

struct FaultShape {
    const char* name;
    ViStatus status;       // of the faulted read (of the write, for HangUpBeforeReply on a command)
    std::string received;  // what that read delivers when it succeeds; empty: the normal reply
    ViUInt32 timeoutMs = kTimeoutMs;
    bool linkLost = false;
};

FaultShape shape(Fault f) {
    switch (f) {
        case Fault::Silence: return {"Silence", VI_ERROR_TMO, ""};
        case Fault::HangUpBeforeReply: return {"HangUpBeforeReply", VI_ERROR_CONN_LOST, "", kTimeoutMs, true};
        case Fault::HangUpMidReply: return {"HangUpMidReply", VI_ERROR_CONN_LOST, "", kTimeoutMs, true};
        case Fault::Reply255: return {"Reply255", VI_SUCCESS_TERM_CHAR, std::string(255, 'A') + "\r"};
        case Fault::Reply256: return {"Reply256", VI_SUCCESS_MAX_CNT, std::string(256, 'A')};
        case Fault::Reply300: return {"Reply300", VI_SUCCESS_MAX_CNT, std::string(256, 'A')};
        case Fault::Reply256NoLineEnd: return {"Reply256NoLineEnd", VI_SUCCESS_MAX_CNT, std::string(256, 'A')};
        case Fault::NulBytes: return {"NulBytes", VI_SUCCESS_TERM_CHAR, std::string("7.5\0\0, junk\r", 12)};
        case Fault::NoLineEnd: return {"NoLineEnd", VI_ERROR_TMO, ""};
        case Fault::SlowInTime: return {"SlowInTime", VI_SUCCESS_TERM_CHAR, "", kPatientTimeoutMs};
        case Fault::SlowLate: return {"SlowLate", VI_ERROR_TMO, ""};
    }
    return {"?", VI_SUCCESS, ""};
}

// Orders the fault from the simulator for exactly `line`.
void arm(simtest::Sim& sim, Fault f, const std::string& line) {
    const std::string prefix = line.substr(0, line.find(' '));  // MATCH takes a header without blanks
    switch (f) {
        case Fault::Silence: sim.fault("SILENT MATCH " + prefix); break;
        case Fault::HangUpBeforeReply: sim.fault("DROP MATCH " + prefix); break;
        case Fault::HangUpMidReply: sim.fault("CUT 2 MATCH " + prefix); break;
        case Fault::Reply255: sim.fault("OVERSIZE 255 MATCH " + prefix); break;
        case Fault::Reply256: sim.fault("OVERSIZE 256 MATCH " + prefix); break;
        case Fault::Reply300: sim.fault("OVERSIZE 300 MATCH " + prefix); break;
        case Fault::Reply256NoLineEnd: sim.cannedReply(line, std::string(256, 'A') + "\\c"); break;
        case Fault::NulBytes: sim.cannedReply(line, "7.5\\x00\\x00, junk"); break;
        case Fault::NoLineEnd: sim.cannedReply(line, "7.5\\c"); break;
        case Fault::SlowInTime: sim.fault("SLOW " + std::to_string(kInTimeDelayMs) + " MATCH " + prefix); break;
        case Fault::SlowLate: sim.fault("SLOW " + std::to_string(kLateDelayMs) + " MATCH " + prefix); break;
    }
}

struct Case {
    const Target* target;
    std::size_t line;  // the line the fault hits
    Fault fault;
    Link link;
};

std::vector<Case> cases() {
    const Fault replyFaults[] = {Fault::Silence,   Fault::HangUpBeforeReply, Fault::HangUpMidReply,    Fault::Reply255,
                                 Fault::Reply256,  Fault::Reply300,          Fault::Reply256NoLineEnd, Fault::NulBytes,
                                 Fault::NoLineEnd, Fault::SlowInTime,        Fault::SlowLate};
    std::vector<Case> out;
    for (const Target& t : targets()) {
        // Multi-line functions: the first and the last line, and the calibration unlock in between.
        std::vector<std::size_t> lines = {0};
        if (t.lines.size() > 1) lines.push_back(t.lines.size() - 1);
        if (t.lines.size() == 6) lines.push_back(3);
        for (std::size_t line : lines) {
            // A command has no reply: only a hang-up does anything to it.
            if (!t.query()) {
                out.push_back({&t, line, Fault::HangUpBeforeReply, Link::Lan});
                continue;
            }
            for (Fault f : replyFaults) {
                out.push_back({&t, line, f, Link::Lan});
                // A pseudo-terminal cannot be hung up on, and hands written
                // bytes on to its other side in the background: the test
                // cannot tell when a late reply is there to be thrown away.
                if (!shape(f).linkLost && f != Fault::SlowLate) out.push_back({&t, line, f, Link::Serial});
            }
        }
    }
    return out;
}

// Runs `call` on its own thread so that a hang is reported instead of
// stalling the test program; the guard is a wait for the call, not a timer.
ViStatus guarded(const std::function<ViStatus()>& call) {
    std::promise<ViStatus> done;
    std::future<ViStatus> result = done.get_future();
    std::thread runner([&] { done.set_value(call()); });
    if (result.wait_for(kHangGuard) != std::future_status::ready) {
        std::fprintf(stderr, "driver call still running after %lld s: hung\n",
                     static_cast<long long>(kHangGuard.count()));
        std::abort();
    }
    runner.join();
    return result.get();
}

class FaultCase : public ::testing::TestWithParam<Case> {};

TEST_P(FaultCase, StatusOutputsLockAndRecovery) {
    const Case& c = GetParam();
    const Target& t = *c.target;
    const FaultShape f = shape(c.fault);

    SimSession s(c.link);
    ASSERT_GE(s.openStatus(), 0);
    ASSERT_EQ(viSetAttribute(s.vi(), VI_ATTR_TMO_VALUE, f.timeoutMs), VI_SUCCESS);
    // A second session on the same supply, opened first so it sends nothing
    // during the case, shows whether the lock was released.
    ViSession rm = VI_NULL, other = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, s.resource().c_str(), VI_NULL, VI_NULL, &other), VI_SUCCESS);

    s.sim().clearLog();
    arm(s.sim(), c.fault, t.lines[c.line]);
    Outputs out;
    const ViStatus status = guarded([&] { return t.call(s.vi(), out); });

    const bool last = c.line + 1 == t.lines.size();
    std::size_t sent = c.line + 1;  // lines the supply received
    if (!t.query()) {
        // The supply hung up on a line; the writes before and after it may
        // all have gone out before the close reached us, and a single line
        // always does.
        EXPECT_TRUE(status == VI_SUCCESS || (status == VI_ERROR_CONN_LOST && t.lines.size() > 1)) << std::hex << status;
    } else {
        if (f.status >= 0) sent = t.lines.size();
        EXPECT_EQ(status, f.status < 0 || last ? f.status : VI_SUCCESS_TERM_CHAR) << std::hex << status;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < t.lines.size(); ++i) {
            if (i < c.line)
                expected.push_back(t.healthy[i]);
            else if (f.status < 0)
                expected.push_back(t.untouched[i]);
            else if (i == c.line && !f.received.empty())
                expected.push_back(t.convert(f.received));
            else
                expected.push_back(t.healthy[i]);
        }
        EXPECT_THAT(t.view(out), ElementsAreArray(expected));
    }
    // Nothing after a failed exchange reaches the supply, nor after a line it hung up on.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < sent; ++i) lines.push_back(t.lines[i] + "\r");
    EXPECT_THAT(s.sim().log(lines.size()), ElementsAreArray(lines));

    // Generous: tests running beside this one on another pty share the
    // serial resource's name, and with it its lock. A lock left held by the
    // faulted session would keep this one out for good.
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL), VI_SUCCESS);
    viUnlock(other);

    s.sim().fault("NONE");
    s.sim().control("SIM:REPLY:CLEAR");
    s.sim().control("SOURCE:VOLTAGE 12.5");
    ViReal64 volts = 0;
    if (f.linkLost || !t.query()) {
        // A peer that hung up is a lost connection, never mistaken for silence.
        EXPECT_EQ(guarded([&] { return KORVEL_OutputVoltQuery(s.vi(), &volts); }), VI_ERROR_CONN_LOST);
        ViSession fresh = VI_NULL;
        ASSERT_GE(KORVEL_init(s.resource().c_str(), 1, 0, &fresh), 0);
        EXPECT_GE(KORVEL_OutputVoltQuery(fresh, &volts), 0);
        EXPECT_EQ(volts, 12.5);
        KORVEL_close(fresh);
    } else {
        // A late reply is on the wire before the next query goes out; it
        // must be thrown away, as must the rest of an overlong one.
        ASSERT_TRUE(s.sim().waitRepliesSent());
        EXPECT_GE(guarded([&] { return KORVEL_OutputVoltQuery(s.vi(), &volts); }), 0);
        EXPECT_EQ(volts, 12.5);
    }
    viClose(other);
    viClose(rm);
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << linkName(c.link) << " " << c.target->name << " line " << c.line + 1 << " " << shape(c.fault).name;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    return std::string(linkName(c.link)) + "_" + c.target->name + "_Line" + std::to_string(c.line + 1) + "_" +
           shape(c.fault).name;
}

INSTANTIATE_TEST_SUITE_P(Transactions, FaultCase, ::testing::ValuesIn(cases()), caseName);

}  // namespace

namespace {

// A supply that closed the connection between two calls takes nothing more:
// a command sent into that connection is lost, and must not be reported as
// written.
TEST(HungUpSupply, ACommandAfterTheCloseIsReportedLost) {
    SimSession s(Link::Lan);
    ASSERT_GE(s.openStatus(), 0);
    s.sim().clearLog();
    s.sim().fault("DROP MATCH *CLS");
    ASSERT_EQ(KORVEL_clear(s.vi()), VI_SUCCESS);  // taken by the kernel; the supply hangs up on it
    // The simulator closes a dropped client at the end of the turn that read
    // its line, so by the answer to a second control query the close is here.
    ASSERT_EQ(s.sim().log(1).size(), 1u);
    s.sim().state();
    EXPECT_EQ(KORVEL_GenerateDCVolt(s.vi(), 5), VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVEL_ConfigSoftLimits(s.vi(), 50, 60), VI_ERROR_CONN_LOST);
    EXPECT_EQ(s.sim().stateValue("volts"), "0");
}

}  // namespace

namespace {

// A supply that stops reading: it accepts the connection and takes nothing
// until told to, with a small receive buffer so that the link fills soon.
class StalledSupply {
public:
    StalledSupply() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 1) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~StalledSupply() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listener_);
    }
    std::string resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }
    bool accept() { return (conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }
    // Everything until the driver's side closes (bounded by a safety wait).
    std::string readToEnd() {
        std::string all;
        char chunk[65536];
        for (;;) {
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::read(conn_, chunk, sizeof chunk);
            if (n <= 0) break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

// A command cut off by a write timeout must never be continued by the next
// one (the supply would run "SYST:NETSYST:NET:DESC NEXT-COMMAND" while the
// call said 0): the next command fails visibly and nothing of it is sent.
TEST(StalledSupply, ACommandAfterOneCutOffFailsAndNothingIsGluedOn) {
    constexpr int kMaxCommands = 2000000;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    StalledSupply supply;
    ViSession vi = 0;
    ASSERT_GE(KORVEL_init(supply.resource().c_str(), 0, 0, &vi), 0);
    ASSERT_TRUE(supply.accept());
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100);
    const std::string padding(40, 'P');
    ViStatus status = VI_SUCCESS;
    int commands = 0;
    while (status >= 0 && commands < kMaxCommands && std::chrono::steady_clock::now() < bound) {
        status = KORVEL_ConfigDesc(vi, "", padding.c_str());
        ++commands;
    }
    ASSERT_EQ(status, VI_ERROR_TMO) << "after " << commands << " commands";
    const ViStatus next = KORVEL_ConfigDesc(vi, "", "NEXT-COMMAND");
    ViReal64 volts = 0;
    const ViStatus query = KORVEL_MeasureDCVolt(vi, &volts);
    KORVEL_close(vi);

    // Whole lines, then at most the cut-off start of one, never anything more.
    const std::string arrived = supply.readToEnd();
    const std::string line = "SYST:NET:DESC " + padding + "\r";
    const std::string opening = "SYST0:NET:TERM 1\r";
    ASSERT_EQ(arrived.compare(0, opening.size(), opening), 0);
    std::size_t at = opening.size();
    while (arrived.compare(at, line.size(), line) == 0) at += line.size();
    const std::string tail = arrived.substr(at);
    EXPECT_LT(tail.size(), line.size());
    EXPECT_EQ(line.compare(0, tail.size(), tail), 0) << tail;
    // A kernel that takes a line whole or not at all leaves no broken line
    // (the later calls then time out); with one, they are refused.
    EXPECT_EQ(next, tail.empty() ? VI_ERROR_TMO : VI_ERROR_IO);
    EXPECT_EQ(query, tail.empty() ? VI_ERROR_TMO : VI_ERROR_IO);
}

}  // namespace

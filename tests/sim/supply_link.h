#ifndef QRVSIM_TEST_SUPPLY_LINK_H
#define QRVSIM_TEST_SUPPLY_LINK_H

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "line_client.h"
#include "sim_fixture.h"

namespace simtest {

// Options with one field set (designated initialisers would warn about the rest).
inline SimOptions ptyOptions() {
    SimOptions o;
    o.pty = true;
    return o;
}
inline SimOptions loadOptions(double ohms) {
    SimOptions o;
    o.loadOhms = ohms;
    return o;
}
inline SimOptions stateOptions(std::string file) {
    SimOptions o;
    o.stateFile = std::move(file);
    return o;
}
inline SimOptions argOptions(std::vector<std::string> args) {
    SimOptions o;
    o.extraArgs = std::move(args);
    return o;
}

// A simulator and one ordinary TCP client, as most tests here need them.
struct SupplyLink {
    explicit SupplyLink(SimOptions options = {}) : sim(std::move(options)), io(LineClient::tcp(sim.port())) {}

    // A command gets no reply; the next query on the same link runs after it.
    void tell(const std::string& command) { io.send(command + "\r"); }
    std::string ask(const std::string& query) { return io.query(query); }
    std::string nextError() { return ask("SYST:ERR?"); }
    double askNumber(const std::string& query) { return toNumber(ask(query)); }

    static double toNumber(const std::string& text) {
        double v = 0.0;
        const char* begin = text.data() + (text.rfind('+', 0) == 0 ? 1 : 0);
        auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) return -1e300;
        return v;
    }

    Sim sim;
    LineClient io;
};

// A setting and the query that reads it back; no setting: the query alone.
struct ReadBack {
    const char* set;
    const char* query;
    const char* reply;
};

// Each case in turn on one link, each setting read back before the next.
template <size_t N>
void expectReadBacks(SupplyLink& link, const ReadBack (&cases)[N]) {
    for (const ReadBack& c : cases) {
        SCOPED_TRACE(std::string(c.set ? c.set : "(none)") + " / " + c.query);
        if (c.set) link.tell(c.set);
        EXPECT_EQ(link.ask(c.query), c.reply);
    }
}

}  // namespace simtest

#endif

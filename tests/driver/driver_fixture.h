// Driver sessions opened on qrv-sim over a real link.
#ifndef KORVEL_TEST_DRIVER_FIXTURE_H
#define KORVEL_TEST_DRIVER_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "korvel.h"
#include "sim_fixture.h"

enum class Link {
    Lan,
    Serial,
    Vxi11,  // TCPIP INSTR: the driver's lines end with END, not "\r"
    // GPIB0::5::INSTR through qrv-sim's Prologix-compatible adapter face,
    // over TCP or a pseudo-terminal.
    GpibTcp,
    GpibPty
};

inline const char* linkName(Link link) {
    switch (link) {
        case Link::Lan: return "Lan";
        case Link::Serial: return "Serial";
        case Link::Vxi11: return "Vxi11";
        case Link::GpibTcp: return "GpibTcp";
        case Link::GpibPty: return "GpibPty";
    }
    return "?";
}

inline bool isGpib(Link link) { return link == Link::GpibTcp || link == Link::GpibPty; }

// A simulated supply and one driver session on it. Timeouts are shortened
// after the open so that a silent peer costs a fraction of a second.
class SimSession {
public:
    inline static const std::vector<std::string> kVxi11Args = {"--vxi11", "0", "--vxi11-portmap", "0"};

    explicit SimSession(Link link, simtest::SimOptions options = {}) : link_(link) {
        options.pty = options.pty || link == Link::Serial;
        if (link == Link::Vxi11)
            options.extraArgs.insert(options.extraArgs.end(), kVxi11Args.begin(), kVxi11Args.end());
        if (link == Link::GpibTcp) options.extraArgs.insert(options.extraArgs.end(), {"--prologix-port", "0"});
        if (link == Link::GpibPty) options.extraArgs.push_back("--prologix-pty");
        sim_ = std::make_unique<simtest::Sim>(options);
        resource_ = sim_->tcpResource();
        if (link == Link::Serial) {
            setenv("KORVEL_ASRL7", sim_->ptyPath().c_str(), 1);
            resource_ = "ASRL7::INSTR";
        }
        if (link == Link::Vxi11) {
            // qrv-sim's portmapper answer on a free port, not on 111.
            setenv("KORVEL_VXI11_PORTMAP", std::to_string(sim_->portmapPort()).c_str(), 1);
            resource_ = "TCPIP0::127.0.0.1::inst0::INSTR";
        }
        if (link == Link::GpibTcp) {
            const std::string setting = "prologix:127.0.0.1:" + std::to_string(sim_->prologixPort());
            setenv("KORVEL_GPIB0", setting.c_str(), 1);
            resource_ = "GPIB0::5::INSTR";
        }
        if (link == Link::GpibPty) {
            setenv("KORVEL_GPIB0", ("prologix:" + sim_->prologixPtyPath()).c_str(), 1);
            resource_ = "GPIB0::5::INSTR";
        }
        status_ = KORVEL_init(resource_.c_str(), 1, 1, &vi_);
        if (vi_ != 0) viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 300);
    }
    ~SimSession() {
        if (vi_ != 0) KORVEL_close(vi_);
    }

    ViSession vi() const { return vi_; }
    ViStatus openStatus() const { return status_; }
    simtest::Sim& sim() { return *sim_; }
    const std::string& resource() const { return resource_; }
    // The byte that ends each line on the wire: the driver appends "\r" on
    // LAN; on serial the I/O layer appends the session's termination char.
    Link link() const { return link_; }

private:
    Link link_;
    std::unique_ptr<simtest::Sim> sim_;
    std::string resource_;
    ViSession vi_ = 0;
    ViStatus status_ = VI_SUCCESS;
};

#endif

/*
 * Builds the simulator from its command line, opens the requested faces and serves until a stop
 * signal. The order matters: the signal pipe comes first, then the clock, the supplies and server
 * that refer to it, then the listeners, and READY once they have opened. The signal handler only
 * writes a byte to the pipe, whose read end goes to Server::run(). Exit code 2 means bad options,
 * 1 a failed start.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "instrument.h"
#include "options.h"
#include "project_version.h"
#include "server.h"
#include "state_file.h"
#include "unique_fd.h"
#include "vxi11_server.h"

namespace {

int stopWriteFd = -1;

// write() is allowed in a signal handler. The pipe is non-blocking, so a full one cannot hang the
// handler, and a byte lost that way does not matter because others are already waiting.
void onStopSignal(int) {
    char byte = 1;
    ssize_t ignored = ::write(stopWriteFd, &byte, 1);
    (void)ignored;
}

bool installStopSignals(qrvsim::UniqueFd& readEnd, qrvsim::UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    // Set before the handlers are installed, or an early signal would write to descriptor -1 and
    // be lost.
    stopWriteFd = fds[1];
    // SIGPIPE is ignored below so that writing to a closed connection returns an error instead of
    // ending the process.
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qrv-sim: %s\n", message.c_str());
    return 1;
}

bool startVxi11(const qrvsim::Options& options, int scpiPort, qrvsim::Vxi11Server& vxi11, std::string& error) {
    qrvsim::Vxi11Config config;
    config.host = options.host;
    config.corePort = options.vxi11Port;
    config.portmapPort = options.vxi11Portmap;
    config.maxRecvSize = options.vxi11MaxRecv;
    config.scpiPort = scpiPort;
    // Only the first address is the supply this simulator's SCPI port serves.
    if (!options.gpibAddresses.empty())
        config.gpibAddresses.push_back(static_cast<unsigned>(options.gpibAddresses.front()));
    std::string note;
    if (!vxi11.open(config, &error, &note)) return false;
    if (!note.empty()) std::fprintf(stderr, "qrv-sim: %s\n", note.c_str());
    std::printf("VXI11 %s:%d\n", options.host.c_str(), vxi11.corePort());
    if (vxi11.portmapPort() > 0) std::printf("PORTMAP %s:%d\n", options.host.c_str(), vxi11.portmapPort());
    vxi11.start();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("qrv-sim %s\n", DOVIRAZ_VERSION);
        return 0;
    }
    qrvsim::Options options;
    std::string error;
    if (!qrvsim::parseOptions(argc, argv, options, &error)) {
        std::fprintf(stderr, "qrv-sim: %s\n%s", error.c_str(), qrvsim::usage());
        return 2;
    }
    if (options.help) {
        std::fputs(qrvsim::usage(), stdout);
        return 0;
    }

    qrvsim::UniqueFd stopRead, stopWrite;
    if (!installStopSignals(stopRead, stopWrite)) return fail("cannot create the signal pipe");

    qrvsim::Instrument::Config config;
    config.statePath = options.stateFile;
    config.calCode = options.calCode;
    config.loadOhms = options.loadOhms;
    if (!options.stateFile.empty() && !qrvsim::loadStoredSettings(options.stateFile, config.stored, &error)) {
        return fail(error);
    }

    // Declared before the supplies and the server, which refer to it, so it is destroyed after
    // them.
    qrvsim::SimClock clock;
    // Supplies behind the adapter at further addresses: each its own, told
    // apart by a serial number that ends in its address; none persists.
    std::vector<std::unique_ptr<qrvsim::Instrument>> others;
    // Starts at 1 because the first address belongs to the main supply, so the supply for address
    // i sits in others[i - 1]. Address 7 gets the serial number SN123407.
    for (size_t i = 1; i < options.gpibAddresses.size(); ++i) {
        qrvsim::Instrument::Config other;
        other.calCode = config.calCode;
        other.loadOhms = config.loadOhms;
        char serial[16];
        std::snprintf(serial, sizeof serial, "SN1234%02d", options.gpibAddresses[i]);
        other.serialNumber = serial;
        others.push_back(std::make_unique<qrvsim::Instrument>(std::move(other), clock));
    }

    // config is moved from here, so the loop above has to copy calCode and loadOhms before this
    // line.
    qrvsim::Instrument instrument(std::move(config), clock);
    qrvsim::Server server(instrument, clock);
    server.addGpibDevice(options.gpibAddresses[0], instrument, true);
    for (size_t i = 1; i < options.gpibAddresses.size(); ++i)
        server.addGpibDevice(options.gpibAddresses[i], *others[i - 1], false);
    if (options.tcp) {
        if (!server.listen(options.host, options.port, &error)) return fail(error);
        std::printf("TCP %s:%d\n", options.host.c_str(), server.tcpPort());
    }
    if (options.pty) {
        if (!server.openPty(&error)) return fail(error);
        std::printf("PTY %s\n", server.ptyPath().c_str());
    }
    if (options.prologixPort) {
        if (!server.listenPrologix(options.host, *options.prologixPort, &error)) return fail(error);
        std::printf("PROLOGIX %s:%d\n", options.host.c_str(), server.prologixPort());
    }
    if (options.prologixPty) {
        if (!server.openPrologixPty(&error)) return fail(error);
        std::printf("PROLOGIX-PTY %s\n", server.prologixPtyPath().c_str());
    }
    qrvsim::Vxi11Server vxi11;
    if (options.vxi11 && !startVxi11(options, server.tcpPort(), vxi11, error)) return fail(error);
    std::printf("READY\n");
    // Standard output to a pipe is block-buffered, so without the flush a program waiting for
    // READY might not see it while run() is serving.
    std::fflush(stdout);

    server.run(stopRead.get());
    // Called whether or not VXI-11 was started, so stop() has to accept a server that was never
    // opened.
    vxi11.stop();
    return 0;
}

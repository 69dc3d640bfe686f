#ifndef QRVSIM_SERVER_H
#define QRVSIM_SERVER_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "control_channel.h"
#include "faults.h"
#include "gpib_bus.h"
#include "instrument.h"
#include "pty_port.h"
#include "recorder.h"
#include "tcp_listener.h"

namespace qrvsim {

// The poll loop: accepts clients, cuts their bytes into lines, records them,
// applies faults, runs them on the instrument and sends the replies.
class Server {
public:
    Server(Instrument& instrument, SimClock& clock);

    bool listen(const std::string& host, int port, std::string* error);
    bool openPty(std::string* error);
    int tcpPort() const { return listener_.port(); }
    const std::string& ptyPath() const { return pty_.slavePath(); }

    // A supply on the bus behind the adapter face. `recorded`: its lines go
    // to the wire log (the supply the other faces serve).
    void addGpibDevice(int address, Instrument& instrument, bool recorded);
    // The adapter face over TCP and over a pseudo-terminal.
    bool listenPrologix(const std::string& host, int port, std::string* error);
    bool openPrologixPty(std::string* error);
    int prologixPort() const { return prologixListener_.port(); }
    const std::string& prologixPtyPath() const { return prologixPty_.slavePath(); }

    // Serves until stopFd becomes readable.
    void run(int stopFd);

private:
    // A control connection waiting for records to come in (SIM:LOG:WAIT) or
    // for held replies to go out (SIM:OUTPUT:WAIT).
    struct LogWait {
        Connection* connection;
        std::optional<size_t> records;  // none: waiting for output
        bool adapterLog = false;        // counting the adapter's host lines
        Clock::time_point deadline;
    };

    void acceptClients();
    void acceptFrom(TcpListener& listener, bool adapter);
    // Out of descriptors, the listener stays readable with the client still
    // queued; polling it then would spin. It rests until a connection closes
    // or the back-off has passed.
    bool accepting(Clock::time_point now);
    void service(Connection& c, int maxReads);
    void processLines(Connection& c);
    void handleLine(Connection& c, const std::string& line, char terminator);
    void handleControlLine(Connection& c, const std::string& line);
    void recordStrayTerminator(Connection& c, char terminator);
    // Reads whatever other clients have already sent, so a control query sees
    // every line that reached us before it.
    void drainClients(const Connection& except);
    void finishLogWaits(Clock::time_point now);
    bool repliesHeld(Clock::time_point now) const;
    Recorder::Origin origin(const Connection& c) const;
    void addConnection(UniqueFd fd, Connection::Kind kind, bool adapter = false);
    void serviceAdapter(Connection& c, int maxReads);
    bool waiting(const Connection& c) const;
    void flushAll(Clock::time_point now);
    void closeGone();

    Instrument& instrument_;
    Recorder recorder_;
    Recorder adapterLog_;  // what hosts sent the adapter, escapes and commands included
    Faults faults_;
    GpibBus bus_;
    ControlChannel control_;
    TcpListener listener_;
    PtyPort pty_;
    TcpListener prologixListener_;
    PtyPort prologixPty_;
    bool listening_ = false;
    bool prologixListening_ = false;
    std::optional<Clock::time_point> acceptResumes_;
    std::vector<std::unique_ptr<Connection>> connections_;
    unsigned clientsMet_ = 0;
    Clock::time_point started_ = Clock::now();
    std::vector<LogWait> logWaits_;
};

}  // namespace qrvsim

#endif

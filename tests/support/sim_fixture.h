#ifndef TEST_SUPPORT_SIM_FIXTURE_H
#define TEST_SUPPORT_SIM_FIXTURE_H

#include <sys/types.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

class LineClient;

struct SimOptions {
    bool pty = false;
    double loadOhms = 10.0;
    std::string stateFile{};
    std::vector<std::string> extraArgs{};
};

// A qrv-sim process for one test: started from $QRV_SIM on a free loopback
// port, stopped in the destructor. The control connection is what tests use
// to look inside the simulated supply (SIM: commands) and to set it up with
// ordinary SCPI; its lines are never recorded and never faulted.
// Not thread-safe: use one Sim from one thread.
class Sim {
public:
    // Throws std::runtime_error with the simulator's output if it does not come up.
    explicit Sim(SimOptions options = {});
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    int port() const { return port_; }
    // With --vxi11: the core channel's port, and the portmapper's (0: none).
    int vxi11Port() const { return vxi11Port_; }
    int portmapPort() const { return portmapPort_; }
    std::string ptyPath() const { return ptyPath_; }
    std::string tcpResource() const;
    // The GPIB adapter face, when started with --prologix-port or
    // --prologix-pty (0 and "" otherwise).
    int prologixPort() const { return prologixPort_; }
    std::string prologixPtyPath() const { return prologixPtyPath_; }

    // Sends one line on the control connection and returns the reply without
    // its terminator. SCPI commands without '?' get no reply and return "",
    // once the simulator has executed them (an *OPC? follows them unseen).
    // SIM:LOG? (and SIM:LOG:WAIT, SIM:LOG:ORIGIN?, SIM:PROFILE?) returns its whole answer,
    // lines joined by "\n".
    std::string control(const std::string& line);

    // Records received since the last clear, unescaped: each one line with
    // its terminator byte(s) exactly as they arrived.
    std::vector<std::string> log();
    // As log(), but first waits (in the simulator, bounded) until at least
    // `atLeast` records exist; for links whose bytes may still be in flight
    // when the sender returns, such as a pty.
    std::vector<std::string> log(size_t atLeast, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void clearLog();
    // The lines hosts sent the GPIB adapter (commands and escaped data), each
    // with its end byte(s), at least `atLeast` of them once they came.
    std::vector<std::string> adapterLog(size_t atLeast = 0,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A record with where it came from: the client's number (in the order the
    // simulator met its clients) and the window in which its last byte arrived,
    // after `afterUs` and no later than `untilUs`.
    struct Origin {
        unsigned client = 0;
        long long afterUs = 0;
        long long untilUs = 0;
        std::string bytes;
    };
    std::vector<Origin> originLog();

    // Waits (in the simulator, bounded) until no reply held back by a SLOW
    // fault is still to be sent; false if one still was after the timeout.
    bool waitRepliesSent(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // control("SIM:FAULT " + request); throws unless the simulator accepts it.
    void fault(const std::string& request);
    // control("SIM:REPLY " + query + "=" + reply); throws unless accepted.
    void cannedReply(const std::string& query, const std::string& reply);
    void advanceClock(double seconds);
    void setLoad(double ohms);

    // Ends the simulator at once with SIGKILL, as a supply switched off or a
    // cable pulled: its connections and pseudo-terminal vanish mid-exchange.
    void kill();

    std::string state();
    // One value of state(), e.g. stateValue("output") == "1"; throws if absent.
    std::string stateValue(const std::string& key);

private:
    LineClient& controlLink();
    std::string readControlLine(std::chrono::milliseconds timeout);
    std::vector<std::string> readLog(std::chrono::milliseconds timeout);
    void expectOk(const std::string& line);
    void stop();

    pid_t pid_ = -1;
    int stdoutFd_ = -1;  // at end of stream once the simulator has exited
    int stderrFd_ = -1;  // unlinked file with what the simulator said on stderr
    int port_ = 0;
    int vxi11Port_ = 0;
    int portmapPort_ = 0;
    std::string ptyPath_;
    int prologixPort_ = 0;
    std::string prologixPtyPath_;
    std::unique_ptr<LineClient> control_;
};

}  // namespace simtest

#endif

#ifndef TEST_SUPPORT_TCP_PEER_H
#define TEST_SUPPORT_TCP_PEER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

// A scripted instrument on 127.0.0.1 (a free port) for tests that need
// answers a real supply would never give. Every line it receives (ended by
// CR or LF) takes the next scripted action; with none queued it stays silent.
// Runs its own poll thread, joined by the destructor.
class TcpPeer {
public:
    TcpPeer();
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    int port() const { return port_; }
    std::string tcpResource() const;

    // The next line is answered with exactly these bytes (add the terminator
    // yourself); with thenClose the connection is closed once they are sent.
    void reply(std::string bytes, bool thenClose = false);
    // The next line gets no answer.
    void silent();
    // The next line closes the connection without an answer.
    void closeAfter();

    // Raw bytes of each line received so far, terminator(s) included; a
    // terminator directly after another one belongs to the line before it.
    std::vector<std::string> received() const;
    // As received(), after waiting (bounded) until at least `count` lines came.
    std::vector<std::string> waitReceived(size_t count,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Connections accepted so far.
    size_t connections() const;

private:
    struct Action {
        enum class Kind {
            Reply,
            Silent,
            Close
        } kind;
        std::string bytes;
        bool thenClose = false;
    };
    struct Client;

    void run();
    void onLine(Client& client, std::string line);

    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Action> actions_;
    std::vector<std::string> received_;
    size_t connections_ = 0;
    std::thread thread_;
};

}  // namespace simtest

#endif

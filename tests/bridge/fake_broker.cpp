/*
 * Speaks just enough of the broker's side of MQTT to serve one client at a time from a background
 * thread. serve() gathers bytes from the socket, handle() cuts whole packets off the front of that
 * buffer and answers them, and record() stores each publish. Test threads meet the serving thread
 * only at the publish list, guarded by mutex_ and announced through changed_; the sockets, once
 * the thread runs, are its own until the destructor has joined it.
 */
#include "fake_broker.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bridgetest {

namespace {

constexpr int kProtocolV5 = 5;

// An MQTT variable byte integer at `at`; false while it is incomplete.
bool readVarint(const std::string& in, size_t& at, size_t& value) {
    value = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        if (at >= in.size()) return false;
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    throw std::runtime_error("malformed length");
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error return, where SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::string packet(uint8_t header, const std::string& body) {
    std::string out(1, static_cast<char>(header));
    size_t length = body.size();
    // The body runs at least once because an empty body still needs its length byte, 0. A body of
    // 200 bytes gives 0xC8 0x01: the low seven bits (72) with the continuation bit, then 1.
    do {
        uint8_t byte = length & 0x7f;
        length >>= 7;
        if (length) byte |= 0x80;
        out += static_cast<char>(byte);
    } while (length);
    return out + body;
}

size_t twoBytes(const std::string& s, size_t at) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0x01 0x2C
    // gives 300.
    return (static_cast<size_t>(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}

}  // namespace

FakeBroker::FakeBroker(uint8_t subscribeAnswer) : subscribeAnswer_(subscribeAnswer) {
    const simtest::LoopbackListener listener = simtest::listenOnLoopback("the fake broker", 4);
    listenFd_ = listener.fd;
    port_ = listener.port;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, since serve() reads both descriptors at once.
    thread_ = std::thread([this] { serve(); });
}

FakeBroker::~FakeBroker() {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
    ::close(listenFd_);
}

void FakeBroker::serve() {
    int client = -1;
    std::string in;
    int protocol = 0;
    for (;;) {
        // The second slot watches the listener only while no client is connected, so a further
        // client waits until the current one is gone.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {client >= 0 ? client : listenFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        if (!fds[1].revents) continue;
        if (client < 0) {
            client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Half a packet left by the previous client must not be parsed as the start of this
            // one's stream.
            in.clear();
            protocol = 0;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        bool keep = n > 0;
        if (keep) {
            in.append(buffer, static_cast<size_t>(n));
            keep = handle(client, in, protocol);
        }
        if (!keep) {
            ::close(client);
            client = -1;
        }
    }
    if (client >= 0) ::close(client);
}

bool FakeBroker::handle(int fd, std::string& in, int& protocol) {
    for (;;) {
        size_t at = 1;
        size_t length = 0;
        // An incomplete packet leaves `in` untouched, and the next call parses it again from its
        // first byte once more has arrived.
        if (in.empty() || !readVarint(in, at, length) || in.size() < at + length) return true;
        const auto type = static_cast<unsigned char>(in[0]) >> 4;
        const auto flags = static_cast<unsigned char>(in[0]) & 0x0f;
        const std::string body = in.substr(at, length);
        in.erase(0, at + length);
        switch (type) {
            case 1:  // CONNECT: "MQTT" and the protocol level
                protocol = body.size() > 6 ? static_cast<unsigned char>(body[6]) : 0;
                // The lengths are spelled out because a plain literal would end at its first NUL.
                // Version 5 has a third byte, the length of an empty property block.
                sendAll(fd, packet(0x20, protocol == kProtocolV5 ? std::string("\0\0\0", 3) : std::string("\0\0", 2)));
                break;
            case 3: {  // PUBLISH
                const size_t topicLength = twoBytes(body, 0);
                // For topic "a/b" at QoS 1 under 3.1.1, pos is 5, the packet id fills bytes 5 and
                // 6, and the payload starts at 7.
                size_t pos = 2 + topicLength;
                const int qos = (flags >> 1) & 3;
                const size_t id = qos ? twoBytes(body, pos) : 0;
                if (qos) pos += 2;
                if (protocol == kProtocolV5) {
                    size_t properties = 0;
                    readVarint(body, pos, properties);
                    pos += properties;
                }
                // Stored before the acknowledgement goes out, so a client whose publish was
                // confirmed will find it in published().
                record({body.substr(2, topicLength), body.substr(pos), (flags & 1) != 0});
                if (qos == 1) {
                    sendAll(fd, packet(0x40, {static_cast<char>(id >> 8), static_cast<char>(id & 0xff)}));
                }
                break;
            }
            case 8: {  // SUBSCRIBE: one answer per filter
                std::string answer{static_cast<char>(body[0]), static_cast<char>(body[1])};
                size_t pos = 2;
                if (protocol == kProtocolV5) {
                    size_t properties = 0;
                    readVarint(body, pos, properties);
                    pos += properties;
                    answer += '\0';
                }
                while (pos + 2 <= body.size()) {
                    // Each filter takes a two-byte length, its text and one options byte, so "a/b"
                    // moves pos by 6.
                    pos += 2 + twoBytes(body, pos) + 1;
                    answer += static_cast<char>(subscribeAnswer_);
                }
                sendAll(fd, packet(0x90, answer));
                break;
            }
            case 12:  // PINGREQ
                sendAll(fd, packet(0xd0, ""));
                break;
            case 14:  // DISCONNECT
                return false;
            default: break;
        }
    }
}

void FakeBroker::record(Message message) {
    std::lock_guard<std::mutex> guard(mutex_);
    published_.push_back(std::move(message));
    changed_.notify_all();
}

bool FakeBroker::waitForPublish(const std::string& topic, const std::string& payload,
                                std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The whole history is searched, so a publish that came before the call counts too.
    return changed_.wait_for(lock, timeout, [&] {
        for (const Message& m : published_) {
            if (m.topic == topic && m.payload == payload) return true;
        }
        return false;
    });
}

std::vector<Message> FakeBroker::published() {
    std::lock_guard<std::mutex> guard(mutex_);
    return published_;
}

}  // namespace bridgetest

#include "server.h"

#include "prologix_host.h"
#include "response.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace qrvsim {

Server::Server(Instrument& instrument, SimClock& clock)
    : instrument_(instrument), control_(instrument, clock, recorder_, adapterLog_, faults_) {}

bool Server::listen(const std::string& host, int port, std::string* error) {
    listening_ = listener_.open(host, port, error);
    return listening_;
}

bool Server::openPty(std::string* error) {
    if (!pty_.open(error)) return false;
    addConnection(pty_.takeMaster(), Connection::Kind::Pty);
    return true;
}

void Server::addConnection(UniqueFd fd, Connection::Kind kind, bool adapter) {
    connections_.push_back(std::make_unique<Connection>(std::move(fd), kind, ++clientsMet_));
    if (adapter)
        connections_.back()->adapter = std::make_unique<PrologixHost>(bus_, faults_, adapterLog_, bus_.firstAddress());
}

void Server::addGpibDevice(int address, Instrument& instrument, bool recorded) {
    bus_.add(address, instrument, recorded ? &recorder_ : nullptr);
}

bool Server::listenPrologix(const std::string& host, int port, std::string* error) {
    prologixListening_ = prologixListener_.open(host, port, error);
    return prologixListening_;
}

bool Server::openPrologixPty(std::string* error) {
    if (!prologixPty_.open(error)) return false;
    addConnection(prologixPty_.takeMaster(), Connection::Kind::Pty, true);
    return true;
}

namespace {

constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);

}  // namespace

void Server::acceptClients() {
    if (listening_) acceptFrom(listener_, false);
    if (prologixListening_) acceptFrom(prologixListener_, true);
}

void Server::acceptFrom(TcpListener& listener, bool adapter) {
    if (acceptResumes_) return;
    for (;;) {
        int error = 0;
        UniqueFd fd = listener.accept(&error);
        if (fd.valid()) {
            addConnection(std::move(fd), Connection::Kind::Tcp, adapter);
            continue;
        }
        // A client that gave up while queued is simply gone; try the next one.
        if (error == EINTR || error == ECONNABORTED) continue;
        // Anything but an empty queue (out of descriptors or memory above all)
        // leaves the client queued and the listener readable.
        if (error != EAGAIN && error != EWOULDBLOCK) acceptResumes_ = Clock::now() + kAcceptBackOff;
        return;
    }
}

bool Server::accepting(Clock::time_point now) {
    if (!listening_ && !prologixListening_) return false;
    if (acceptResumes_ && now >= *acceptResumes_) acceptResumes_.reset();
    return !acceptResumes_;
}

Recorder::Origin Server::origin(const Connection& c) const {
    auto us = [this](Clock::time_point t) {
        // Nothing reached us before we started listening.
        return t < started_ ? 0 : std::chrono::duration_cast<std::chrono::microseconds>(t - started_).count();
    };
    return {c.id(), us(c.arrivalAfter()), us(c.arrivalUntil())};
}

bool Server::waiting(const Connection& c) const {
    return std::any_of(logWaits_.begin(), logWaits_.end(), [&](const LogWait& w) { return w.connection == &c; });
}

void Server::service(Connection& c, int maxReads) {
    if (c.adapter) {
        serviceAdapter(c, maxReads);
        return;
    }
    bool alive = c.readAvailable(maxReads);
    processLines(c);
    if (!alive && !c.closed) {
        std::string rest = c.input().takeUnterminated();
        // What a vanished client sent without a terminator is still something it sent.
        if (!rest.empty() && !c.control) recorder_.add(std::move(rest), origin(c));
        c.closed = true;
    }
}

void Server::serviceAdapter(Connection& c, int maxReads) {
    bool alive = c.readAvailable(maxReads);
    // The adapter reads its host's bytes itself: escapes decide where a line ends.
    c.adapter->receive(c.input().takeUnterminated());
    c.adapter->pump(c, origin(c));
    if (!alive) c.closed = true;
}

void Server::processLines(Connection& c) {
    if (c.adapter) return;
    LineAssembler::Event event;
    while (!c.closed && !c.hangingUp() && !waiting(c) && !c.streaming() && c.input().next(event)) {
        switch (event.kind) {
            case LineAssembler::Event::Kind::Line: handleLine(c, event.text, event.terminator); break;
            case LineAssembler::Event::Kind::EmptyLine: recordStrayTerminator(c, event.terminator); break;
            case LineAssembler::Event::Kind::Overlong:
                c.lastRecord.reset();
                instrument_.queueError(err::kSyntaxError);
                break;
        }
    }
}

void Server::recordStrayTerminator(Connection& c, char terminator) {
    if (c.control) return;
    // "X\r\n" or a doubled terminator belongs to the line before it.
    if (c.lastRecord)
        recorder_.extend(*c.lastRecord, terminator);
    else
        c.lastRecord = recorder_.add(std::string(1, terminator), origin(c));
}

void Server::handleLine(Connection& c, const std::string& line, char terminator) {
    if (c.control) {
        handleControlLine(c, line);
        return;
    }
    if (ControlChannel::isControlHandshake(line)) {
        c.control = true;
        c.lastRecord.reset();
        c.send(control_.run(line).reply);
        return;
    }
    c.lastRecord = recorder_.add(line + terminator, origin(c));

    Response response = respond(instrument_, faults_, line);
    if (response.drop) {
        // A pty cannot be hung up without losing it for good; there the line is
        // simply lost, which is what a client sees of a dropped link anyway.
        if (c.kind() == Connection::Kind::Tcp) c.closed = true;
        return;
    }
    const Clock::time_point due = Clock::now() + response.delay;
    if (response.bytes) c.send(std::move(*response.bytes), due);
    // As with DROP, a pty only loses what is cut off.
    if (response.cut && c.kind() == Connection::Kind::Tcp) c.hangUpWhenSent();
}

void Server::handleControlLine(Connection& c, const std::string& line) {
    drainClients(c);
    if (!ControlChannel::isControlCommand(line)) {
        std::optional<std::string> reply = instrument_.execute(line);
        if (reply) c.send(*reply + instrument_.terminator());
        return;
    }
    ControlChannel::Result result = control_.run(line);
    if (result.waitForRecords || result.waitForOutput) {
        logWaits_.push_back(
            {&c, result.waitForRecords, result.adapterLog, Clock::now() + std::chrono::milliseconds(result.waitMs)});
        finishLogWaits(Clock::now());
        return;
    }
    if (result.stream)
        c.sendStream(std::move(result.stream));
    else
        c.send(std::move(result.reply));
}

void Server::drainClients(const Connection& except) {
    acceptClients();
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& other = *connections_[i];
        if (&other == &except || other.control || other.closed) continue;
        service(other, 16);
    }
}

bool Server::repliesHeld(Clock::time_point now) const {
    // A device behind the adapter holding a slow reply has it still to send too.
    return bus_.holding(now) ||
           std::any_of(connections_.begin(), connections_.end(),
                       [](const std::unique_ptr<Connection>& c) { return !c->control && !c->closed && !c->sentAll(); });
}

void Server::finishLogWaits(Clock::time_point now) {
    for (size_t i = 0; i < logWaits_.size();) {
        LogWait w = logWaits_[i];
        const Recorder& log = w.adapterLog ? adapterLog_ : recorder_;
        const bool done = w.records ? log.size() >= *w.records : !repliesHeld(now);
        if (done || now >= w.deadline) {
            logWaits_.erase(logWaits_.begin() + static_cast<std::ptrdiff_t>(i));
            if (w.records)
                w.connection->sendStream(w.adapterLog ? control_.adapterLogDump() : control_.logDump());
            else
                w.connection->send(done ? "OK\n" : "ERR replies still held\n");
            processLines(*w.connection);  // lines it sent while waiting
            i = 0;
        } else {
            ++i;
        }
    }
}

void Server::flushAll(Clock::time_point now) {
    // By index: a line run here may accept new clients.
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        if (c.closed) continue;
        const bool wasStreaming = c.streaming();
        // A read the adapter has under way goes on as bytes become ready and its wait runs out.
        if (c.adapter) c.adapter->pump(c, origin(c));
        if (c.closed) continue;
        if (c.wantsWrite(now) && !c.flush(now)) c.closed = true;
        if (c.hangingUp() && c.sentAll()) c.closed = true;
        // Lines that came in behind a log dump waited for it.
        if (wasStreaming && !c.streaming()) processLines(c);
    }
}

void Server::closeGone() {
    for (auto& c : connections_) {
        if (!c->closed) continue;
        // Its descriptor is free again for a client waiting to be accepted.
        acceptResumes_.reset();
        logWaits_.erase(std::remove_if(logWaits_.begin(), logWaits_.end(),
                                       [&](const LogWait& w) { return w.connection == c.get(); }),
                        logWaits_.end());
    }
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::unique_ptr<Connection>& c) { return c->closed; }),
                       connections_.end());
}

void Server::run(int stopFd) {
    std::vector<pollfd> fds;
    for (;;) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> deadline;
        auto consider = [&](Clock::time_point t) {
            if (!deadline || t < *deadline) deadline = t;
        };
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        const bool pollListeners = accepting(now);
        if (pollListeners && listening_) fds.push_back({listener_.fd(), POLLIN, 0});
        if (pollListeners && prologixListening_) fds.push_back({prologixListener_.fd(), POLLIN, 0});
        if (acceptResumes_) consider(*acceptResumes_);
        size_t firstConnection = fds.size();
        for (auto& c : connections_) {
            short events = POLLIN;
            if (c->wantsWrite(now)) events |= POLLOUT;
            if (auto t = c->nextDeadline(now)) consider(*t);
            if (c->adapter) {
                if (auto t = c->adapter->nextDeadline()) consider(*t);
            }
            fds.push_back({c->fd(), events, 0});
        }
        for (const LogWait& w : logWaits_) consider(w.deadline);
        // A wait for held replies ends when the last one behind the adapter is released.
        if (!logWaits_.empty()) {
            if (auto t = bus_.nextRelease(now)) consider(*t);
        }

        int timeoutMs = -1;
        if (deadline) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 60000));
        }
        // One poll a round: a link it does not report readable was empty at
        // its last look, which came after `polled`. A link it reports keeps the
        // time its own last read drained it. A first look without waiting would
        // narrow that window for a line that arrives while we wait, at the
        // price of a system call on every exchange.
        const Clock::time_point polled = Clock::now();
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        bool listenerReady = false;
        for (size_t i = 1; i < firstConnection; ++i) listenerReady = listenerReady || (fds[i].revents & POLLIN);
        if (listenerReady) acceptClients();

        now = Clock::now();
        // Only the connections that were polled; those just accepted wait a round.
        size_t count = fds.size() - firstConnection;
        for (size_t i = 0; i < count; ++i) {
            Connection& c = *connections_[i];
            short revents = fds[firstConnection + i].revents;
            if (c.closed) continue;
            if (ready >= 0 && !(revents & POLLIN)) c.sawNoInput(polled);
            if (revents & (POLLIN | POLLHUP | POLLERR)) service(c, 1);
        }
        now = Clock::now();
        flushAll(now);
        finishLogWaits(now);
        flushAll(now);
        closeGone();
    }
}

}  // namespace qrvsim

/*
 * Runs the simulator as a child process and steers it over a control connection. The constructor
 * forks, then reads the announcements on the child's stdout until READY to learn its ports and
 * paths. Requests go through controlLink, which connects on first use, and their answers come back
 * through readControlLine or readLog. Answers carry no tag, so each has to be read completely
 * before the next request is sent. stop ends the child, using the end of its stdout as the sign
 * that it has exited.
 */
#include "sim_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "line_client.h"

namespace simtest {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kReplyTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// What the pipe brings before the deadline: the byte count, 0 once it has
// ended (or failed), -1 when nothing came in time.
ssize_t readBefore(int fd, std::chrono::steady_clock::time_point deadline, char* buf, size_t size) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        // The remaining time is worked out again from the deadline, so repeated signals cannot
        // stretch the wait.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        const ssize_t got = ::read(fd, buf, size);
        return got < 0 ? 0 : got;
    }
}

// to_chars writes the shortest text that reads back as the same double, and ignores the locale, so
// no decimal comma can appear: 10.0 becomes "10", 0.25 becomes "0.25".
std::string formatNumber(double v) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : "0";
}

// Reads with pread and its own offset because the child's stderr shares this descriptor's file
// position; seeking back to the start would move the place where the child writes next.
std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        offset += n;
    }
    return out;
}

// Only s is converted to upper case, so the prefix must be given in capitals. Leading blanks and
// tabs in s are skipped: "  sim:log?" matches "SIM:LOG?".
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    for (size_t k = 0; prefix[k]; ++k, ++i) {
        if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != prefix[k]) return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns the escapes in the simulator's answers back into bytes: \x0D gives 0 * 16 + 13, a CR. A
// backslash before any other character yields that character, so a doubled one becomes a single
// one; a lone backslash at the end of the text is kept.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Sim::Sim(SimOptions options) {
    const char* program = std::getenv("QRV_SIM");
    if (!program || !*program) {
        throw std::runtime_error("QRV_SIM is not set: it must name the qrv-sim executable (ctest sets it)");
    }
    // Port 0 asks for any free port; the number in use is read from the "TCP " line below.
    std::vector<std::string> args = {
        program, "--host", "127.0.0.1", "--port", "0", "--load", formatNumber(options.loadOhms)};
    if (options.pty) args.push_back("--pty");
    if (!options.stateFile.empty()) {
        args.push_back("--state");
        args.push_back(options.stateFile);
    }
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    // execv wants a null-terminated array of pointers. They point into the strings of args, which
    // must not change from here on. The array is built before fork because allocating memory in
    // the child is not async-signal-safe.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps the pipe ends themselves out of the executed program, while the copies that
    // dup2 makes lose the flag and stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    char errPath[] = "/tmp/qrv-sim-stderr-XXXXXX";
    stderrFd_ = ::mkostemp(errPath, O_CLOEXEC);
    // The unlinked file lives on while a descriptor is open and leaves nothing behind. Unlike a
    // pipe, it cannot fill up and block the simulator when nobody reads it.
    if (stderrFd_ >= 0) ::unlink(errPath);

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(out[1], STDOUT_FILENO);
        // Without the temporary file the child keeps the test's own stderr.
        if (stderrFd_ >= 0) ::dup2(stderrFd_, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        // Reached only when execv has failed. The text lands in the stderr file and the pipe ends
        // with the child, so the constructor stops waiting and puts the text into its exception.
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        const char msg[] = "cannot execute QRV_SIM\n";
        ssize_t ignored = ::write(STDERR_FILENO, msg, sizeof msg - 1);
        (void)ignored;
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed by now; if it stayed open, the pipe would never
    // report the end that the loop below and stop wait for.
    stdoutFd_ = out[0];

    std::string output;
    bool ready = false;
    // One deadline covers the whole start, however many reads it takes.
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!ready) {
        char buf[512];
        const ssize_t got = readBefore(stdoutFd_, deadline, buf, sizeof buf);
        if (got <= 0) break;
        output.append(buf, static_cast<size_t>(got));
        // output is kept whole for the error message and scanned from the start after each read.
        // Parsing a line twice only assigns the same value again, and a last line without its
        // newline waits for more bytes.
        size_t start = 0;
        for (size_t nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = output.substr(start, nl - start);
            if (line.rfind("TCP ", 0) == 0)
                port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            else if (line.rfind("PTY ", 0) == 0)
                ptyPath_ = line.substr(4);
            else if (line.rfind("PROLOGIX ", 0) == 0)
                prologixPort_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            else if (line.rfind("PROLOGIX-PTY ", 0) == 0)
                prologixPtyPath_ = line.substr(13);
            else if (line.rfind("VXI11 ", 0) == 0)
                vxi11Port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            else if (line.rfind("PORTMAP ", 0) == 0)
                portmapPort_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            else if (line == "READY")
                ready = true;
        }
    }
    if (!ready || port_ <= 0) {
        std::string errors;
        if (stderrFd_ >= 0) {
            errors = readAll(stderrFd_);
            ::close(stderrFd_);  // its content goes into the exception, not to stderr again
            stderrFd_ = -1;
        }
        // A constructor that throws gets no destructor call, so the child and the pipe are cleaned
        // up here.
        stop();
        throw std::runtime_error("qrv-sim (" + std::string(program) + ") did not come up; stdout: [" + output +
                                 "] stderr: [" + errors + "]");
    }
}

Sim::~Sim() { stop(); }

void Sim::kill() {
    control_.reset();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child, so no zombie remains and the process is gone when kill returns. With pid_
    // at -1, a later stop sends no signal but still closes the descriptors and prints stderr.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

// Asks with SIGTERM first and falls back on SIGKILL after kStopTimeout. waitpid has no timeout of
// its own, so the wait watches the stdout pipe instead. Members are reset to -1 on the way, which
// makes a second call do nothing.
void Sim::stop() {
    control_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // The simulator never hands its stdout on, so end of stream there means it exited.
        auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        bool exited = false;
        while (!exited) {
            char buf[256];
            // Late output is read and dropped, so a full pipe cannot keep the simulator from
            // exiting.
            const ssize_t got = readBefore(stdoutFd_, deadline, buf, sizeof buf);
            if (got < 0) break;
            exited = got == 0;
        }
        if (!exited) ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdoutFd_ = -1;
    if (stderrFd_ >= 0) {
        // Read only after the child has been reaped, when the file holds all it wrote.
        std::string errors = readAll(stderrFd_);
        if (!errors.empty()) std::fprintf(stderr, "[qrv-sim stderr] %s", errors.c_str());
        ::close(stderrFd_);
    }
    stderrFd_ = -1;
}

std::string Sim::tcpResource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

LineClient& Sim::controlLink() {
    // The connection starts as an ordinary TCP client; SIM:CONTROL must be its first line and be
    // answered with OK before other requests follow.
    if (!control_) {
        control_ = std::make_unique<LineClient>(LineClient::tcp(port_));
        control_->send("SIM:CONTROL\n");
        std::string reply = readControlLine(kReplyTimeout);
        if (reply != "OK") throw std::runtime_error("SIM:CONTROL refused: " + reply);
    }
    return *control_;
}

// Uses control_ directly, so controlLink must have run before. pop_back drops the one terminator
// byte that readRaw leaves on the line.
std::string Sim::readControlLine(std::chrono::milliseconds timeout) {
    std::optional<std::string> line = control_->readRaw(timeout);
    if (!line) throw std::runtime_error("qrv-sim did not answer on the control connection");
    line->pop_back();
    return *line;
}

// An answer is a count line followed by that many records: "2", then two lines. The given timeout
// covers only the count, for which the simulator may hold back its answer; each record then gets
// kReplyTimeout.
std::vector<std::string> Sim::readLog(std::chrono::milliseconds timeout) {
    std::string count = readControlLine(timeout);
    char* end = nullptr;
    long n = std::strtol(count.c_str(), &end, 10);
    // Rejects an answer without digits, with text after the number such as "2x", or below zero, so
    // a stray reply is not taken for a count.
    if (end == count.c_str() || *end != '\0' || n < 0) throw std::runtime_error("bad SIM:LOG? answer: " + count);
    std::vector<std::string> lines;
    for (long i = 0; i < n; ++i) lines.push_back(readControlLine(kReplyTimeout));
    return lines;
}

std::string Sim::control(const std::string& line) {
    LineClient& link = controlLink();
    link.send(line + "\n");
    // These requests answer with several lines. Reading only the first would leave the rest to be
    // taken for the answer to the next request.
    if (startsWithNoCase(line, "SIM:LOG?") || startsWithNoCase(line, "SIM:LOG:WAIT") ||
        startsWithNoCase(line, "SIM:LOG:ORIGIN?") || startsWithNoCase(line, "SIM:ADAPTER:LOG") ||
        startsWithNoCase(line, "SIM:PROFILE?")) {
        std::vector<std::string> lines = readLog(kReplyTimeout + kReplyTimeout);
        // The count stays in front and the records stay escaped: records a and b give "2\na\nb".
        std::string joined = std::to_string(lines.size());
        for (const std::string& l : lines) joined += "\n" + l;
        return joined;
    }
    // SIM: requests are answered even without a question mark, typically with OK; other lines only
    // when they contain one.
    bool expectsReply = line.find('?') != std::string::npos || startsWithNoCase(line, "SIM:");
    if (expectsReply) return readControlLine(kReplyTimeout);
    // A command has no reply; wait until the simulator has executed it, so a
    // test's next step on another link cannot overtake it.
    link.send("*OPC?\n");
    std::string done = readControlLine(kReplyTimeout);
    if (done != "1") throw std::runtime_error("unexpected reply after '" + line + "': " + done);
    return std::string();
}

std::vector<std::string> Sim::log() {
    controlLink().send("SIM:LOG?\n");
    std::vector<std::string> records = readLog(kReplyTimeout);
    for (std::string& r : records) r = unescape(r);
    return records;
}

std::vector<std::string> Sim::log(size_t atLeast, std::chrono::milliseconds timeout) {
    controlLink().send("SIM:LOG:WAIT " + std::to_string(atLeast) + " " + std::to_string(timeout.count()) + "\n");
    // Waits longer than the simulator does: with a timeout of 5 s the count may take 15 s. The
    // simulator thus gives up first, and its answer arrives instead of an exception here.
    std::vector<std::string> records = readLog(timeout + kReplyTimeout);
    for (std::string& r : records) r = unescape(r);
    return records;
}

std::vector<std::string> Sim::adapterLog(size_t atLeast, std::chrono::milliseconds timeout) {
    controlLink().send("SIM:ADAPTER:LOG:WAIT " + std::to_string(atLeast) + " " + std::to_string(timeout.count()) +
                       "\n");
    std::vector<std::string> records = readLog(timeout + kReplyTimeout);
    for (std::string& r : records) r = unescape(r);
    return records;
}

std::vector<Sim::Origin> Sim::originLog() {
    controlLink().send("SIM:LOG:ORIGIN?\n");
    std::vector<Origin> out;
    for (const std::string& line : readLog(kReplyTimeout)) {
        Origin o;
        // %n stores how many characters were read and does not add to sscanf's result, hence the
        // 3. For "3 1200 1350 *IDN?" it is 11: the blank sits at index 11 and the record starts at
        // 12.
        int used = 0;
        // Exactly one blank before the record: a record may itself begin with blanks.
        if (std::sscanf(line.c_str(), "%u %lld %lld%n", &o.client, &o.afterUs, &o.untilUs, &used) != 3 ||
            static_cast<size_t>(used) >= line.size() || line[static_cast<size_t>(used)] != ' ')
            throw std::runtime_error("bad SIM:LOG:ORIGIN? record: " + line);
        o.bytes = unescape(line.substr(static_cast<size_t>(used) + 1));
        out.push_back(std::move(o));
    }
    return out;
}

bool Sim::waitRepliesSent(std::chrono::milliseconds timeout) {
    controlLink().send("SIM:OUTPUT:WAIT " + std::to_string(timeout.count()) + "\n");
    return readControlLine(timeout + kReplyTimeout) == "OK";
}

void Sim::expectOk(const std::string& line) {
    std::string reply = control(line);
    if (reply != "OK") throw std::runtime_error("'" + line + "' refused: " + reply);
}

void Sim::clearLog() { expectOk("SIM:LOG:CLEAR"); }
void Sim::fault(const std::string& request) { expectOk("SIM:FAULT " + request); }
void Sim::cannedReply(const std::string& query, const std::string& reply) {
    expectOk("SIM:REPLY " + query + "=" + reply);
}
void Sim::advanceClock(double seconds) { expectOk("SIM:CLOCK:ADVANCE " + formatNumber(seconds)); }
void Sim::setLoad(double ohms) { expectOk("SIM:LOAD " + formatNumber(ohms)); }

std::string Sim::state() { return control("SIM:STATE?"); }

std::string Sim::stateValue(const std::string& key) {
    // Not `" " + state()`: GCC 12 at -O3 reports a false -Wrestrict on it,
    // which -Werror turns into a failed Release build.
    std::string s(1, ' ');
    // The blank in front lets the first key match like the others, and the blank in the needle
    // makes the key match from its beginning: "load" does not hit "preload=".
    s += state();
    std::string needle = " " + key + "=";
    size_t at = s.find(needle);
    if (at == std::string::npos) throw std::runtime_error("no '" + key + "' in SIM:STATE?: " + s);
    size_t start = at + needle.size();
    // The value ends at the next blank. For the last one find returns npos, and the huge length
    // makes substr take the rest. Unescaping after the cut keeps an escaped blank inside its
    // value.
    return unescape(s.substr(start, s.find(' ', start) - start));
}

}  // namespace simtest

#include "prologix_host.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qrvsim {

namespace {

constexpr char kEscape = 27;
constexpr const char* kVersion = "qrv-sim GPIB adapter emulation, version 1.0";

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::optional<int> integer(std::string_view text, int low, int high) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return std::nullopt;
    return v;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const char* eosBytes(int eos) {
    static const char* const kTable[] = {"\r\n", "\r", "\n", ""};
    return kTable[eos];
}

}  // namespace

PrologixHost::PrologixHost(GpibBus& bus, Faults& faults, Recorder& hostLog, int address)
    : bus_(bus), faults_(faults), hostLog_(hostLog) {
    settings_.address = address;
    saved_ = settings_;
}

void PrologixHost::receive(std::string_view bytes) { input_.append(bytes); }

bool PrologixHost::nextLine(std::string& raw, char& end) {
    size_t i = 0;
    while (i < input_.size()) {
        if (input_[i] == kEscape) {
            // The escaped byte is data, whatever it is; it may not have come yet.
            if (i + 1 >= input_.size()) break;
            i += 2;
            continue;
        }
        if (isLineEnd(input_[i])) {
            raw.assign(input_, 0, i);
            end = input_[i];
            input_.erase(0, i + 1);
            if (discarding_) {
                discarding_ = false;
                raw.clear();
            }
            return true;
        }
        ++i;
    }
    if (input_.size() > kMaxHostLine) {
        // Nothing a host sends needs this much; keep no more of it.
        input_.clear();
        discarding_ = true;
    }
    return false;
}

void PrologixHost::pump(Connection& link, const Recorder::Origin& origin) {
    std::string raw;
    char end = 0;
    for (;;) {
        if (link.closed) return;
        if (read_) {
            continueRead(link);
            if (read_) return;
            continue;
        }
        if (!nextLine(raw, end)) return;
        if (raw.empty()) {
            // The LF of a CR LF, or an empty line: nothing for the adapter.
            if (lastHostRecord_)
                hostLog_.extend(*lastHostRecord_, end);
            else
                lastHostRecord_ = hostLog_.add(std::string(1, end), origin);
            continue;
        }
        lastHostRecord_ = hostLog_.add(raw + end, origin);
        handleLine(link, raw, origin);
    }
}

void PrologixHost::handleLine(Connection& link, const std::string& raw, const Recorder::Origin& origin) {
    if (raw.size() >= 2 && raw[0] == '+' && raw[1] == '+') {
        command(link, std::string_view(raw).substr(2));
        return;
    }
    sendData(link, raw, origin);
}

void PrologixHost::sendData(Connection& link, const std::string& raw, const Recorder::Origin& origin) {
    // In device mode nobody addresses us to talk on the bus in this simulation.
    if (settings_.mode != 1) return;
    std::string data;
    data.reserve(raw.size() + 2);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == kEscape && i + 1 < raw.size()) ++i;
        data += raw[i];
    }
    data += eosBytes(settings_.eos);
    GpibDevice* device = bus_.at(settings_.address);
    // No listener at that address: the bytes go nowhere, as on a bus.
    if (device && device->listen(data, settings_.eoi == 1, origin, faults_).dropLink) {
        loseLink(link);
        return;
    }
    if (settings_.autoRead == 1) startRead(Until::End, 0);
}

void PrologixHost::loseLink(Connection& link) {
    // A pseudo-terminal cannot be hung up without being lost for good; there
    // only the exchange is lost.
    if (link.kind() == Connection::Kind::Tcp) link.closed = true;
}

void PrologixHost::startRead(Until until, char byte) {
    Read r;
    r.until = until;
    r.byte = byte;
    r.device = bus_.at(settings_.address);
    r.deadline = Clock::now() + std::chrono::milliseconds(settings_.readTimeoutMs);
    read_ = r;
}

void PrologixHost::continueRead(Connection& link) {
    Read& r = *read_;
    std::string out;
    bool done = false;
    bool cut = false;
    Clock::time_point now = Clock::now();
    while (!done && r.device) {
        // A byte that only became ready after the wait ran out is not taken,
        // however late this look comes.
        std::optional<GpibDevice::Talked> t = r.device->talk(std::min(now, r.deadline));
        if (!t) break;
        out += t->byte;
        if (t->end && settings_.eotEnable == 1) out += static_cast<char>(settings_.eotChar);
        // The wait is per character: it starts again with every byte.
        r.deadline = now + std::chrono::milliseconds(settings_.readTimeoutMs);
        if (t->cutHere) cut = done = true;
        if (r.until == Until::End && t->end) done = true;
        if (r.until == Until::Byte && t->byte == r.byte) done = true;
    }
    if (!out.empty()) link.send(std::move(out));
    if (cut) {
        if (link.kind() == Connection::Kind::Tcp) link.hangUpWhenSent();
    }
    // No byte within the wait: the adapter simply stops, and whatever the
    // device still has stays queued for the next read.
    if (done || now >= r.deadline) read_.reset();
}

std::optional<Clock::time_point> PrologixHost::nextDeadline() const {
    if (!read_) return std::nullopt;
    std::optional<Clock::time_point> at = read_->deadline;
    if (read_->device) {
        if (auto next = read_->device->nextByteAt(); next && *next < *at) at = next;
    }
    return at;
}

void PrologixHost::settingsChanged() {
    if (settings_.saveConfig == 1) saved_ = settings_;
}

void PrologixHost::command(Connection& link, std::string_view text) {
    std::vector<std::string_view> w = words(text);
    if (w.empty()) {
        answer(link, "Unrecognized command");
        return;
    }
    const std::string name = lower(w[0]);
    const size_t args = w.size() - 1;
    // A setting with one number: its value as an answer when asked, else the
    // new value when it is in range. Out-of-range values change nothing.
    auto setting = [&](int& field, int low, int high) {
        if (args == 0) {
            answer(link, std::to_string(field));
            return;
        }
        if (args != 1) return;
        if (auto v = integer(w[1], low, high)) {
            field = *v;
            settingsChanged();
        }
    };
    struct NumberSetting {
        const char* name;
        int Settings::*field;
        int low, high;
    };
    static constexpr NumberSetting kNumberSettings[] = {
        {"mode", &Settings::mode, 0, 1},
        {"auto", &Settings::autoRead, 0, 1},
        {"eoi", &Settings::eoi, 0, 1},
        {"eos", &Settings::eos, 0, 3},
        {"eot_enable", &Settings::eotEnable, 0, 1},
        {"eot_char", &Settings::eotChar, 0, 255},
        {"read_tmo_ms", &Settings::readTimeoutMs, 1, 3000},
        {"savecfg", &Settings::saveConfig, 0, 1},  // turning it on saves what is set now
    };
    for (const NumberSetting& n : kNumberSettings) {
        if (name == n.name) {
            setting(settings_.*n.field, n.low, n.high);
            return;
        }
    }
    const bool controller = settings_.mode == 1;

    if (name == "addr") {
        if (args == 0) {
            std::string a = std::to_string(settings_.address);
            if (settings_.secondary) a += " " + std::to_string(*settings_.secondary);
            answer(link, a);
            return;
        }
        auto pad = integer(w[1], 0, 30);
        std::optional<int> sad;
        if (args == 2) sad = integer(w[2], 96, 126);
        if (!pad || args > 2 || (args == 2 && !sad)) return;
        settings_.address = *pad;
        settings_.secondary = sad;
        settingsChanged();
    } else if (name == "read") {
        if (!controller || args > 1) return;
        if (args == 0) {
            startRead(Until::Timeout, 0);
        } else if (lower(w[1]) == "eoi") {
            startRead(Until::End, 0);
        } else if (auto c = integer(w[1], 0, 255)) {
            startRead(Until::Byte, static_cast<char>(*c));
        }
    } else if (name == "clr") {
        if (!controller || args != 0) return;
        if (GpibDevice* d = bus_.at(settings_.address)) d->clear();
    } else if (name == "trg") {
        if (!controller) return;
        if (args == 0) {
            if (GpibDevice* d = bus_.at(settings_.address)) d->trigger();
            return;
        }
        // A list of primary addresses, each maybe with its secondary one;
        // nothing is triggered unless the whole list reads.
        std::vector<int> targets;
        for (size_t i = 1; i < w.size(); ++i) {
            auto pad = integer(w[i], 0, 30);
            if (!pad) return;
            if (i + 1 < w.size() && integer(w[i + 1], 96, 126)) ++i;
            targets.push_back(*pad);
        }
        if (targets.size() > 15) return;
        for (int a : targets) {
            if (GpibDevice* d = bus_.at(a)) d->trigger();
        }
    } else if (name == "spoll") {
        if (!controller || args > 2) return;
        int address = settings_.address;
        if (args >= 1) {
            auto pad = integer(w[1], 0, 30);
            if (!pad || (args == 2 && !integer(w[2], 96, 126))) return;
            address = *pad;
        }
        // Nobody at that address answers the poll: the host hears nothing.
        if (GpibDevice* d = bus_.at(address)) answer(link, std::to_string(d->serialPoll(Clock::now())));
    } else if (name == "srq") {
        if (args == 0) answer(link, bus_.serviceRequested(Clock::now()) ? "1" : "0");
    } else if (name == "ifc" || name == "loc" || name == "llo") {
        // Bus management with nothing to show in this simulation.
    } else if (name == "ver") {
        if (args == 0) answer(link, kVersion);
    } else if (name == "rst") {
        if (args != 0) return;
        settings_ = saved_;
    } else {
        answer(link, "Unrecognized command");
    }
}

}  // namespace qrvsim

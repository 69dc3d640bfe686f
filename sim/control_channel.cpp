/*
 * Executes the control commands of a test, one line per run() call. The header is upper-cased and
 * compared whole, and the matching branch acts on the logs, faults, clock or instrument, which are
 * held by reference and must outlive the channel. Nothing is sent or waited for here: the Result
 * carries either a finished reply, a producer that yields the answer in pieces, or the conditions
 * of a wait that the caller has to carry out.
 */
#include "control_channel.h"

#include <cctype>

#include "numbers.h"
#include "scpi_syntax.h"
#include "text_escape.h"

namespace qrvsim {

namespace {

// Splits "SIM:FAULT SLOW 100" into the upper-case header and the rest.
std::pair<std::string, std::string_view> headerAndRest(std::string_view line) {
    // "sim:fault SLOW 100" gives "SIM:FAULT" and "SLOW 100". The rest is a view into the caller's
    // line and keeps its case.
    line = trimBlanks(line);
    size_t i = 0;
    while (i < line.size() && !isBlank(line[i])) ++i;
    return {upper(line.substr(0, i)), trimBlanks(line.substr(i))};
}

std::string ok() { return "OK\n"; }
std::string failure(const std::string& why) { return "ERR " + why + "\n"; }

constexpr int kDefaultWaitMs = 5000;

}  // namespace

// The whole line must equal the handshake, apart from case and outer blanks; an argument after it
// makes it an ordinary line here.
bool ControlChannel::isControlHandshake(std::string_view line) { return upper(trimBlanks(line)) == "SIM:CONTROL"; }

// Tests the prefix alone, so a misspelt SIM: command still counts as one and gets its error from
// run().
bool ControlChannel::isControlCommand(std::string_view line) {
    line = trimBlanks(line);
    return line.size() >= 4 && upper(line.substr(0, 4)) == "SIM:";
}

namespace {

constexpr size_t kDumpPiece = 64u << 10;

// The lambda owns a copy of the records and its progress through them, so clearing or adding to
// the log while a dump is under way changes neither the count sent nor the records. An empty log
// gives "0" and ends in the first call.
Connection::Producer dump(const Recorder& recorder, bool withOrigins) {
    return [records = recorder.records(), counted = false, withOrigins](std::string& out) mutable {
        if (!counted) {
            out += std::to_string(records.size()) + "\n";
            counted = true;
        }
        // Records leave the copy as they are escaped, so it shrinks as the answer goes.
        while (!records.empty() && out.size() < kDumpPiece) {
            const Recorder::Record& record = records.front();
            if (withOrigins) {
                const Recorder::Origin& o = record.origin;
                out +=
                    std::to_string(o.client) + " " + std::to_string(o.afterUs) + " " + std::to_string(o.untilUs) + " ";
            }
            out += escapeBytes(record.bytes);
            out += '\n';
            records.pop_front();
        }
        return !records.empty();
    };
}

}  // namespace

Connection::Producer ControlChannel::logDump() const { return dump(recorder_, false); }

Connection::Producer ControlChannel::originDump() const { return dump(recorder_, true); }

Connection::Producer ControlChannel::adapterLogDump() const { return dump(adapterLog_, false); }

ControlChannel::Result ControlChannel::run(std::string_view line) {
    auto [header, rest] = headerAndRest(line);
    Result result;
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // directly. On failure `out` is left as it was.
    auto number = [&rest = rest](double& out) {
        ParsedNumber n = parseReal(rest);
        if (n.status != NumberStatus::Ok) return false;
        out = n.value;
        return true;
    };

    if (header == "SIM:CONTROL") {
        result.reply = ok();
    } else if (header == "SIM:LOG?") {
        result.stream = logDump();
    } else if (header == "SIM:LOG:ORIGIN?") {
        result.stream = originDump();
    } else if (header == "SIM:ADAPTER:LOG?") {
        result.stream = adapterLogDump();
    } else if (header == "SIM:LOG:CLEAR") {
        // One command empties both logs, so a test starts afresh for ordinary and adapter lines
        // alike.
        recorder_.clear();
        adapterLog_.clear();
        result.reply = ok();
    } else if (header == "SIM:LOG:WAIT" || header == "SIM:ADAPTER:LOG:WAIT") {
        // Both waits share this branch; the flag tells the caller which log to count and to answer
        // with.
        result.adapterLog = header == "SIM:ADAPTER:LOG:WAIT";
        // "<records> [<ms>]"
        size_t blank = rest.find(' ');
        // For "3 200" the blank is at 1, giving 3 records and 200 ms. For "3" there is no blank,
        // so substr takes the whole text and the wait is 5000 ms.
        ParsedNumber n = parseReal(rest.substr(0, blank));
        ParsedNumber ms = blank == std::string_view::npos ? ParsedNumber{NumberStatus::Ok, kDefaultWaitMs}
                                                          : parseReal(trimBlanks(rest.substr(blank)));
        if (n.status != NumberStatus::Ok || n.value < 0 || ms.status != NumberStatus::Ok || ms.value < 0 ||
            ms.value > 600000) {
            result.reply = failure("SIM:LOG:WAIT <records> [<ms>]");
        } else {
            // The recorder never holds more than kMaxRecords, so any larger count
            // waits for the deadline; clamping keeps a huge one convertible.
            const double most = static_cast<double>(Recorder::kMaxRecords) + 1.0;
            result.waitForRecords = static_cast<size_t>(n.value < most ? n.value : most);
            // The range check above must come first: it keeps the value within 0 to 600000, which
            // fits an int. Fractions are cut off.
            result.waitMs = static_cast<int>(ms.value);
        }
    } else if (header == "SIM:OUTPUT:WAIT") {
        ParsedNumber ms = rest.empty() ? ParsedNumber{NumberStatus::Ok, kDefaultWaitMs} : parseReal(rest);
        if (ms.status != NumberStatus::Ok || ms.value < 0 || ms.value > 600000) {
            result.reply = failure("SIM:OUTPUT:WAIT [<ms>]");
        } else {
            result.waitForOutput = true;
            result.waitMs = static_cast<int>(ms.value);
        }
    } else if (header == "SIM:FAULT") {
        // An empty string from the fault list means success; any other text is the reason and goes
        // back after "ERR".
        std::string why = faults_.add(rest);
        result.reply = why.empty() ? ok() : failure(why);
    } else if (header == "SIM:REPLY") {
        // The reply may begin with blanks that matter; take the raw text after the header.
        std::string_view raw = trimBlanks(line);
        // The header is removed by its length because raw still has the case the client typed,
        // while header is upper-cased.
        raw.remove_prefix(std::min(raw.size(), header.size()));
        while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
        std::string why = faults_.addCannedReply(raw);
        result.reply = why.empty() ? ok() : failure(why);
    } else if (header == "SIM:REPLY:CLEAR") {
        faults_.clearCannedReplies();
        result.reply = ok();
    } else if (header == "SIM:LOAD") {
        double ohms = 0.0;
        // The order counts: ohms is only passed on once it has parsed. A non-zero result from
        // setLoad() is a refusal and gets the same error text.
        if (!number(ohms) || instrument_.supply().setLoad(ohms) != 0) {
            result.reply = failure("SIM:LOAD <ohms>, 0 or more");
        } else {
            instrument_.update();
            result.reply = ok();
        }
    } else if (header == "SIM:CLOCK:ADVANCE") {
        double seconds = 0.0;
        if (!number(seconds) || seconds < 0.0) {
            result.reply = failure("SIM:CLOCK:ADVANCE <seconds>, 0 or more");
        } else {
            // The clock moves before update() is called, so that the update comes after the new
            // time is in force; a negative step never gets this far.
            clock_.advance(seconds);
            instrument_.update();
            result.reply = ok();
        }
    } else if (header == "SIM:PROFILE?") {
        result.reply = instrument_.profile().dump();
    } else if (header == "SIM:PROFILE:CLEAR") {
        instrument_.profile().clear();
        result.reply = ok();
    } else if (header == "SIM:STATE?") {
        result.reply = instrument_.describe() + " faults=" + faults_.describe() + "\n";
    } else {
        result.reply = failure("unknown command " + header);
    }
    return result;
}

}  // namespace qrvsim

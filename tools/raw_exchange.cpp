// One line of the user's own through the driver's caller-line functions,
// which give it the session's lock, the link's terminator, stale input
// discarded before a query and a bounded read, as every driver line gets.
#include "raw_exchange.h"

#include "exit_codes.h"
#include "korvel.h"

namespace korvel_tool {

namespace {

// The driver's longest command line, NUL included.
constexpr std::size_t kMaxLine = 256;
// The driver reads at most this much of a reply.
constexpr std::size_t kMaxReply = 257;

}  // namespace

bool isQuery(const std::string& line) {
    const std::size_t headerEnd = line.find_first_of(" \t");
    return line.substr(0, headerEnd).find('?') != std::string::npos;
}

void checkRawLine(const std::string& line) {
    if (line.empty()) throw Failure(kUsage, "raw: the line is empty");
    // Room for the carriage return and the NUL, as in the driver's lines.
    if (line.size() > kMaxLine - 2)
        throw Failure(kUsage, "raw: the line is longer than " + std::to_string(kMaxLine - 2) + " characters");
    if (KORVEL_CheckText(line.c_str()) < 0)
        throw Failure(kUsage, "raw: refused, a ';' or control character would chain commands");
}

std::optional<std::string> rawExchange(SupplySession& supply, const std::string& line) {
    checkRawLine(line);
    const ViSession vi = supply.vi();
    if (!isQuery(line)) {
        supply.check(KORVEL_SendLine(vi, line.c_str()), "sending");
        return std::nullopt;
    }
    char reply[kMaxReply] = {};
    supply.check(KORVEL_LineQuery(vi, line.c_str(), static_cast<ViInt32>(sizeof reply), reply), "querying");
    return std::string(reply);
}

}  // namespace korvel_tool

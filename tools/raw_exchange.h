// `korvel raw`: one line of the user's own under the session's exclusive
// lock, for whatever the named settings and readings do not cover.
#ifndef KORVEL_TOOL_RAW_EXCHANGE_H
#define KORVEL_TOOL_RAW_EXCHANGE_H

#include <optional>
#include <string>

#include "supply_session.h"

namespace korvel_tool {

// True when the line's header asks for a reply ("MEAS:VOLT?", "*IDN?").
bool isQuery(const std::string& line);

// Refuses (usage Failure) a line that is empty, too long for one command
// line, or could chain a second command; checked before the session opens.
void checkRawLine(const std::string& line);

// Sends the line; returns the reply of a query without its line end.
std::optional<std::string> rawExchange(SupplySession& supply, const std::string& line);

}  // namespace korvel_tool

#endif

// `korvel status`: the supply on one screen, or as one JSON object.
#ifndef KORVEL_TOOL_STATUS_SCREEN_H
#define KORVEL_TOOL_STATUS_SCREEN_H

#include <string>

#include "supply_session.h"

namespace korvel_tool {

// Reads everything first and formats afterwards, so a failure part-way
// prints nothing half-done.
std::string statusScreen(SupplySession& supply, bool json);

}  // namespace korvel_tool

#endif

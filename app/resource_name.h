// The VISA resource name for the operator's interface choice.
#ifndef DOVIRAZ_RESOURCE_NAME_H
#define DOVIRAZ_RESOURCE_NAME_H

#include <cstddef>

// Writes the resource name for `choice` (1 GPIB, 2 serial, 3 LAN socket) into
// `buffer`. The host goes in as typed: the I/O layer parses resource names
// strictly and refuses a malformed one when the session is opened. Any other
// choice gives an empty name. Returns the length the full name needs, so a
// result >= size means it was cut.
int formatResourceName(char* buffer, std::size_t size, int choice, int gpibAddress, int comPort, const char* lanHost,
                       int lanPort);

#endif

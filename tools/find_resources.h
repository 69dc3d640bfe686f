// `korvel find`: what can be opened on this machine, and what answers there.
#ifndef KORVEL_TOOL_FIND_RESOURCES_H
#define KORVEL_TOOL_FIND_RESOURCES_H

#include <string>

namespace korvel_tool {

// The listing as text or JSON. Serial devices are the terminals among
// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*; GPIB boards 0 to 15 are those
// kvGpibBoardInfo accepts (board 0 is listed either way, with why not); each
// address 0..30 of a board, and each serial device, is asked "*IDN?" with a
// short wait.
std::string findResources(bool json);

}  // namespace korvel_tool

#endif

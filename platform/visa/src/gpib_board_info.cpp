// kvGpibBoardInfo: one line for an operator about a GPIB board.
#include <cstdio>
#include <string>

#include "gpib_board_setting.h"
#include "kvisa.h"

#define KVISA_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvisa {

// The status an open of GPIB<board>::...::INSTR meets before any I/O, and
// the line that explains it. Shared with the open so the two never disagree.
ViStatus describeBoard(unsigned board, BoardSetting* setting, std::string& text) {
    BoardSetting s;
    std::string why;
    switch (lookupBoard(board, s, why)) {
        case BoardLookup::Adapter:
            text = s.text + " (from " + s.origin + ")";
            if (setting != nullptr) *setting = std::move(s);
            return VI_SUCCESS;
        case BoardLookup::Malformed:
            text = "GPIB" + std::to_string(board) + " setting refused: " + why;
            return VI_ERROR_INV_SETUP;
        case BoardLookup::None: break;
    }
#ifdef KVISA_HAVE_GPIB
    text = "GPIB" + std::to_string(board) + " through the host's GPIB library (no adapter configured)";
    return VI_SUCCESS;
#else
    const std::string b = std::to_string(board);
    text = "No adapter for GPIB" + b + ": set KORVEL_GPIB" + b +
           "=prologix:/dev/ttyUSB0 (or prologix:HOST[:PORT]), or put 'GPIB" + b + " = prologix:...' in " +
           configFileShown();
    return VI_ERROR_LIBRARY_NFOUND;
#endif
}

}  // namespace kvisa

KVISA_EXPORT ViStatus kvGpibBoardInfo(ViUInt16 board, ViChar* text, ViUInt32 size) {
    if (text == nullptr || size == 0) return VI_ERROR_INV_PARAMETER;
    std::string line;
    const ViStatus st = kvisa::describeBoard(board, nullptr, line);
    // Cut within 255 bytes whatever the caller's size, as the header promises.
    const size_t limit = (size < 256 ? size : 256) - 1;
    if (line.size() > limit) line.resize(limit);
    std::snprintf(text, limit + 1, "%s", line.c_str());
    return st;
}

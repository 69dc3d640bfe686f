/*
 * Recognises a request for help and prints the help text to a stream the caller chooses. The text
 * is fixed except for the program name and the list of panel folders, which is asked from the
 * toolkit at the time of printing, so it reflects the running environment. The two functions share
 * no state.
 */
#include "usage.h"

#include "toolkit.h"

#include <cstring>

bool wantsUsage(int argc, char* argv[]) {
    // Starts at 1 to skip the program name, and stops early at a null entry. Only whole arguments
    // match, so "--help=x" does not count.
    for (int i = 1; i < argc && argv[i]; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

void printUsage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "Usage: %s [--help]\n"
                 "\n"
                 "DOVIRAZ, the soft front panel of the QRV programmable DC power supply.\n"
                 "\n"
                 "The program takes no other arguments. At start it shows the interface panel,\n"
                 "where you choose how the supply is attached: GPIB (address), serial port\n"
                 "(number n opens ASRLn::INSTR; the device is the environment variable\n"
                 "KORVEL_ASRLn, default /dev/ttyS<n-1>), LAN socket (host and port), or no\n"
                 "instrument for the demonstration mode.\n"
                 "\n"
                 "It needs a display. On a machine without one run it under a virtual\n"
                 "display, for example:  xvfb-run -a %s\n"
                 "or through X forwarding (ssh -X).\n"
                 "\n"
                 "Panel files (UserIF.uir, DOVIRAZ.uir and the dialogs) are searched in these\n"
                 "folders, in order (a folder named by the environment variable\n"
                 "DOVIRAZ_PANELS comes right after the first two):\n",
                 program, program);
    char dirs[4096];
    // A negative length leaves the folder list out; the rest of the text still prints.
    const int length = TkPanelSearchPath(dirs, static_cast<int>(sizeof dirs));
    if (length >= 0) {
        const char* line = dirs;
        // Folders are separated by newlines. For "/a\n/b", the first pass prints "/a" and moves 3
        // characters, past the newline; the second prints "/b" and moves 2, onto the terminating
        // null. A newline at the end adds no blank entry.
        while (*line) {
            const char* end = std::strchr(line, '\n');
            const int n = end ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
            // The precision limits the output to this folder, as the piece has no terminator of
            // its own.
            std::fprintf(out, "  %.*s\n", n, line);
            line += n + (end ? 1 : 0);
        }
        // At most 4095 characters fit beside the null, so a length of 4096 or more means the list
        // was cut.
        if (length >= static_cast<int>(sizeof dirs)) std::fprintf(out, "  ...\n");
    }
    std::fprintf(out,
                 "\n"
                 "Without hardware, scripts/run.sh (from the top of the source tree) builds the\n"
                 "program and the simulated supply qrv-sim, starts qrv-sim on 127.0.0.1:5025\n"
                 "unless something already listens there, and runs this program; choose\n"
                 "\"LAN socket\" with host 127.0.0.1 and port 5025 to work the simulated supply.\n"
                 "The simulator stops when the front panel exits.\n"
                 "\n"
                 "Exit code: 0 after Quit, -1 (255) when start-up fails.\n");
}

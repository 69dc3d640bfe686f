#include <cstdio>
#include <cstring>

#include "project_version.h"
#include "startup.h"
#include "toolkit.h"

// The program runs on a thread of its own; this, the process's main thread,
// serves the windows, so they never wait on the supply.
int main(int argc, char* argv[]) {
    // Answered before any window exists, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("doviraz %s\n", DOVIRAZ_VERSION);
        return 0;
    }
    return TkRunProgram(dovirazMain, argc, argv);
}

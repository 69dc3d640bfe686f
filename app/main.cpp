#include "startup.h"
#include "toolkit.h"

// The program runs on a thread of its own; this, the process's main thread,
// serves the windows, so they never wait on the supply.
int main(int argc, char* argv[]) { return TkRunProgram(dovirazMain, argc, argv); }

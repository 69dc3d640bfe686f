// The program's entry: start-up, the operator's interface choice, the main
// loop and shut-down. main() only forwards to it, so tests can run the whole
// program in-process.
#ifndef DOVIRAZ_STARTUP_H
#define DOVIRAZ_STARTUP_H

// Returns the process exit code: 0 after a normal quit, -1 when start-up fails.
int dovirazMain(int argc, char* argv[]);

#endif

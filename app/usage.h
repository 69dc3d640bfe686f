// The text of `doviraz --help`.
#ifndef DOVIRAZ_USAGE_H
#define DOVIRAZ_USAGE_H

#include <cstdio>

// True when the arguments ask for the usage text (--help or -h).
bool wantsUsage(int argc, char* argv[]);
void printUsage(std::FILE* out, const char* program);

#endif

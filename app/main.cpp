#include "startup.h"

int main(int argc, char* argv[]) { return dovirazMain(argc, argv); }

/* A program that links the driver and does nothing with it until told: it
 * says "ready" once loaded (the trace file is open by then), waits for a line
 * on its standard input, then reads the supply's identity and prints it. */
#include <stdio.h>

#include "korvel.h"

int main(int argc, char** argv) {
    char go[16];
    char identity[257] = "";
    ViSession vi = 0;
    ViStatus status = 0;
    if (argc < 2) return 2;
    printf("ready\n");
    fflush(stdout);
    if (fgets(go, sizeof go, stdin) == NULL) return 2;
    status = KORVEL_init(argv[1], 0, 0, &vi);
    if (status < 0) return 1;
    status = KORVEL_idQuery(vi, identity);
    KORVEL_close(vi);
    if (status < 0) return 1;
    printf("%s\n", identity);
    return 0;
}

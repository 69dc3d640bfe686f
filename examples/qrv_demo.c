/* A short session with a QRV supply: identity, revisions, error queue, then
 * program 12.5 V / 2 A with the output on and print what it measures.
 *
 *   cc qrv_demo.c $(pkg-config --cflags --libs korvel) -o qrv_demo
 *   ./qrv_demo TCPIP0::127.0.0.1::5025::SOCKET
 */
#include <stdio.h>

#include "korvel.h"

/* Returns 1 only for a negative status, so positive completion codes, which VISA uses for
   warnings, count as success; main turns that 1 into its exit code. */
static int report(ViSession vi, const char* what, ViStatus status) {
    char text[256];
    if (status >= 0) return 0;
    KORVEL_errorMessage(vi, status, text);
    fprintf(stderr, "%s failed: %s (0x%08X)\n", what, text, (unsigned)status);
    return 1;
}

int main(int argc, char** argv) {
    const char* resource = argc > 1 ? argv[1] : "TCPIP0::127.0.0.1::5025::SOCKET";
    ViSession vi = 0;
    /* An identification reply can fill 256 bytes, so its buffer has one more for the closing NUL. */
    char identity[257] = "", driverRev[256] = "", firmwareRev[256] = "", error[256] = "";
    ViInt32 errorNumber = 0;
    ViReal64 volts = 0.0, amps = 0.0;

    /* C leaves the order of argument evaluation open, so passing vi here could give its value from
       before or after KORVEL_init stores the session; VI_NULL avoids that. */
    if (report(VI_NULL, "KORVEL_init", KORVEL_init(resource, 1, 1, &vi))) return 1;
    if (report(vi, "KORVEL_idQuery", KORVEL_idQuery(vi, identity))) return 1;
    if (report(vi, "KORVEL_revisionQuery", KORVEL_revisionQuery(vi, driverRev, firmwareRev))) return 1;
    if (report(vi, "KORVEL_errorQuery", KORVEL_errorQuery(vi, &errorNumber, error))) return 1;
    printf("identity: %s\ndriver revision: %s\nfirmware revision: %s\nerror queue: %d, %s\n", identity, driverRev,
           firmwareRev, (int)errorNumber, error);

    /* Both levels go out before the output is switched on, so it does not start at earlier
       settings. */
    if (report(vi, "KORVEL_GenerateDCVolt", KORVEL_GenerateDCVolt(vi, 12.5))) return 1;
    if (report(vi, "KORVEL_GenerateDCCurr", KORVEL_GenerateDCCurr(vi, 2.0))) return 1;
    if (report(vi, "KORVEL_OutState", KORVEL_OutState(vi, 1))) return 1;
    if (report(vi, "KORVEL_MeasureDCVolt", KORVEL_MeasureDCVolt(vi, &volts))) return 1;
    if (report(vi, "KORVEL_MeasureDCCurr", KORVEL_MeasureDCCurr(vi, &amps))) return 1;
    printf("measured: %.3f V, %.3f A\n", volts, amps);

    /* Needs the session still open, so it comes before the close, whose status alone decides the
       exit code. */
    KORVEL_OutState(vi, 0);
    return report(vi, "KORVEL_close", KORVEL_close(vi));
}

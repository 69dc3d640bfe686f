// One `*IDN?` exchange over VXI-11, repeated: libkorvel (KORVEL_idQuery on a
// TCPIP INSTR session, lock and all) or liblxi, Debian's C client (send and
// receive, nothing else), the floor. Prints "<exchanges per second> <client
// CPU microseconds per exchange>" for the timed loop only.
//   vxi11_roundtrip korvel RESOURCE COUNT
//   vxi11_roundtrip lxi HOST COUNT
#include <lxi.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel.h"

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <typename Exchange>
int timed(long count, Exchange exchange) {
    // A few exchanges first, so that connection set-up is not counted.
    for (int i = 0; i < 20; ++i)
        if (!exchange()) return 1;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    for (long i = 0; i < count; ++i)
        if (!exchange()) return 1;
    const double cpu = cpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.0f %.1f\n", static_cast<double>(count) / seconds, cpu * 1e6 / static_cast<double>(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vxi11_roundtrip korvel RESOURCE COUNT | lxi HOST COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long count = std::strtol(argv[3], nullptr, 10);
    if (mode == "korvel") {
        ViSession vi = VI_NULL;
        if (KORVEL_init(argv[2], VI_FALSE, VI_FALSE, &vi) < 0) return 1;
        char identity[300];
        const int rc = timed(count, [&] { return KORVEL_idQuery(vi, identity) >= 0; });
        KORVEL_close(vi);
        return rc;
    }
    if (mode == "lxi") {
        lxi_init();
        const int device = lxi_connect(argv[2], 0, "inst0", 2000, VXI11);
        if (device < 0) return 1;
        char reply[300];
        const int rc = timed(count, [&] {
            return lxi_send(device, "*IDN?", 5, 2000) == 5 && lxi_receive(device, reply, sizeof reply, 2000) > 0;
        });
        lxi_disconnect(device);
        return rc;
    }
    return 2;
}

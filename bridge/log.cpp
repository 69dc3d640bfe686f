/*
 * Writes a prefixed line and flushes it while holding one lock shared by all callers.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

namespace korvelmqtt {

void logLine(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    std::fprintf(stderr, "korvel-mqtt: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace korvelmqtt

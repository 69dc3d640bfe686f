// One line per event on standard error, which systemd's journal collects.
// Lines from several threads never interleave.
#ifndef KORVEL_MQTT_LOG_H
#define KORVEL_MQTT_LOG_H

#include <string>

namespace korvelmqtt {

void logLine(const std::string& line);

}  // namespace korvelmqtt

#endif

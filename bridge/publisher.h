// Where the workers put what they read: the broker link behind it keeps the
// last payload of every retained topic, so a broker that comes back gets the
// whole present state again.
#ifndef KORVEL_MQTT_PUBLISHER_H
#define KORVEL_MQTT_PUBLISHER_H

#include <string>

namespace korvelmqtt {

class Publisher {
public:
    virtual ~Publisher() = default;
    // Publishes a retained message when the payload differs from the last one
    // on that topic, or always when `always` (a report that repeats is still
    // news). Safe from any thread; never waits on the network.
    virtual void retain(const std::string& topic, const std::string& payload, bool always = false) = 0;
};

}  // namespace korvelmqtt

#endif

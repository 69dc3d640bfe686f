// One supply on the broker: a thread that owns the supply's driver session,
// reads it at its configured pace, runs the commands that arrive for it and
// publishes what changes. A slow, silent or vanished supply holds up only its
// own thread.
#ifndef KORVEL_MQTT_SUPPLY_WORKER_H
#define KORVEL_MQTT_SUPPLY_WORKER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "command.h"
#include "config.h"
#include "korvel.h"
#include "korvel_model.h"
#include "properties.h"
#include "publisher.h"

namespace korvelmqtt {

class SupplyWorker {
public:
    // `nodeTopic` is the supply's Homie node, e.g. "homie/lab/psu1".
    SupplyWorker(SupplyConfig config, std::string nodeTopic, Publisher& out);
    ~SupplyWorker();
    SupplyWorker(const SupplyWorker&) = delete;
    SupplyWorker& operator=(const SupplyWorker&) = delete;

    const std::string& id() const { return config_.id; }
    // The node's Homie attributes; published before the first reading.
    void announce();
    void start();
    // Asks the thread to end: the exchange in progress is ended at once
    // (viTerminate) and no other starts. join() waits.
    void requestStop();
    void join();

    // A /set for one of this supply's properties, from the broker's thread.
    // Never waits on the supply: the command is queued or refused at once;
    // an oversized payload is refused before anything of it is kept.
    void submit(const std::string& propertyId, std::string_view payload, bool retainedFlag);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::string property;
        std::string payload;
        Clock::time_point arrived;
    };

    void run();
    bool open();
    void closeSession();
    // Waits until `until`, a stop, or a command; returns the command.
    std::optional<Pending> waitForWork(Clock::time_point until);
    // One reading of every value; commands that arrive meanwhile run between
    // its exchanges rather than after all of them, and the reading is then
    // repeated to show their effect.
    void readCycle();
    void readOnce();
    // Runs the commands waiting now; false when the reading must end (a stop,
    // or a command lost the link).
    bool yieldToCommands();
    // One exchange of a reading, after any commands that are waiting.
    template <class Exchange>
    bool step(Exchange exchange) {
        return yieldToCommands() && exchanged(exchange());
    }
    // `context` names the command the entries follow, if any.
    void drainErrorQueue(const std::string& context = "");
    // One error-queue entry, after the command it follows, if any.
    void reportEntry(const std::string& context, const KORVEL_ErrorEntry& entry);
    void runCommand(const Pending& pending);
    // True when the exchange went through; otherwise marks the link as the
    // status says (a timeout: not responding; a broken link: lost).
    // False as well once a stop is asked for: no further exchange starts.
    bool exchanged(ViStatus status);
    bool stopping();
    // The session a stop may end the exchange of (viTerminate); VI_NULL for none.
    void setAbortable(ViSession vi);
    // Commands still queued when the worker ends are refused, not dropped.
    void refuseQueued(const std::string& reason);
    void setLink(LinkState state);

    std::string topic(const PropertySpec& p) const;
    void publish(Property p, const std::string& payload);
    // A reading's value in the property's Homie form.
    void publishValue(const PropertySpec& p, double value);
    void followSoftLimits(double volt, double curr);
    void publishFormats();
    // Publishes on the error property and logs; from any thread.
    void publishError(const std::string& text);
    // As publishError, from the worker thread, which may leave out a report
    // that only repeats its last one (`once`): a reading that fails the same
    // way every cycle is news once.
    void reportError(const std::string& text, bool once = false);
    void refuse(const std::string& property, std::string_view payload, const std::string& reason);
    std::string statusText(ViStatus status) const;

    const SupplyConfig config_;
    const std::string nodeTopic_;
    Publisher& out_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stop_ = false;
    ViSession abortable_ = VI_NULL;
    std::thread thread_;

    // Owned by the worker thread alone.
    ViSession vi_ = VI_NULL;
    std::optional<LinkState> link_;
    Bounds bounds_;
    std::string lastOpenFailure_;
    std::string lastReport_;  // of reportError
    bool commandRanInReading_ = false;
};

}  // namespace korvelmqtt

#endif

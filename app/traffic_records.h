// The instrument traffic the traffic view shows: records handed over by the
// driver's trace callback on whatever thread made the exchange, kept in a
// bounded store owned by the program's thread, filtered and rendered there.
#ifndef DOVIRAZ_TRAFFIC_RECORDS_H
#define DOVIRAZ_TRAFFIC_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "korvel.h"

enum class TrafficShown {
    All = 0,
    Sent = 1,
    Received = 2,
    Failed = 3
};

struct TrafficSelection {
    std::string text;  // case does not matter; empty matches everything
    TrafficShown shown = TrafficShown::All;
};

struct TrafficRecord {
    std::int64_t wallUs = 0;
    ViInt32 direction = KORVEL_TRACE_SENT;
    ViInt32 outcome = KORVEL_TRACE_OK;
    std::string line;  // as KORVEL_FormatTraceRecord writes it, so a saved view reads like a KORVEL_TRACE file
};

class TrafficRecords {
public:
    explicit TrafficRecords(std::size_t capacity) : capacity_(capacity) {}

    // Any thread; never blocks on more than a short copy. The inbox is bounded
    // like the store, so records pile up nowhere while nobody drains them.
    void take(const KORVEL_TraceRecord& record);
    // The program's thread: moves what arrived into the store, oldest
    // forgotten beyond the capacity. Returns how many arrived.
    std::size_t drain();
    void clear();

    std::size_t kept() const { return store_.size(); }
    std::size_t forgotten() const { return forgotten_; }

    static bool matches(const TrafficRecord& record, const TrafficSelection& filter);
    // The newest `maxLines` matching records, newest first, one per line, with
    // the local time of day to the millisecond; `matching` gets how many match.
    std::string view(const TrafficSelection& filter, std::size_t maxLines, std::size_t* matching) const;
    // Writes every matching record, oldest first, in the trace file's form.
    // False with `error` set when the file cannot be written whole.
    bool save(const std::string& path, const TrafficSelection& filter, std::string& error) const;

private:
    void keep(std::deque<TrafficRecord>& into, TrafficRecord record, std::size_t& forgotten);

    const std::size_t capacity_;
    std::mutex inboxMutex_;
    std::deque<TrafficRecord> inbox_;
    std::size_t inboxForgotten_ = 0;
    std::deque<TrafficRecord> store_;
    std::size_t forgotten_ = 0;
};

#endif

/*
 * Carries trace records from the threads that produce them to the one that shows them. take()
 * turns a record into text and queues it in the inbox under the mutex; drain() moves the queue
 * into the store. view() and save() read the store without a lock, so they, drain() and clear()
 * must share one thread. Inbox and store have the same capacity, and what overflows either is
 * counted.
 */
#include "traffic_records.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kLineMax = 4096;

std::string lower(const std::string& text) {
    std::string out = text;
    // tolower is undefined for negative values, so each char passes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "HH:MM:SS.mmm" in local time, then the record after its two clock fields.
std::string displayed(const TrafficRecord& record) {
    const std::time_t seconds = static_cast<std::time_t>(record.wallUs / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // Milliseconds are cut, not rounded: a wallUs ending in 234567 shows as .234.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>((record.wallUs % 1000000) / 1000));
    std::size_t rest = record.line.find(' ');
    if (rest != std::string::npos) rest = record.line.find(' ', rest + 1);
    // The second space stays as the separator: "a b c d" becomes the stamp plus " c d". A line
    // with fewer than two spaces is shown whole.
    return std::string(stamp) + (rest == std::string::npos ? " " + record.line : record.line.substr(rest));
}

}  // namespace

void TrafficRecords::keep(std::deque<TrafficRecord>& into, TrafficRecord record, std::size_t& forgotten) {
    into.push_back(std::move(record));
    while (into.size() > capacity_) {
        into.pop_front();
        ++forgotten;
    }
}

void TrafficRecords::take(const KORVEL_TraceRecord& record) {
    char text[kLineMax];
    KORVEL_FormatTraceRecord(&record, text, sizeof text);
    TrafficRecord kept;
    kept.wallUs = record.wallUs;
    kept.direction = record.direction;
    kept.outcome = record.outcome;
    kept.line = text;
    // Formatting is done by now, so other threads wait only for the queue update.
    std::lock_guard<std::mutex> guard(inboxMutex_);
    keep(inbox_, std::move(kept), inboxForgotten_);
}

std::size_t TrafficRecords::drain() {
    std::deque<TrafficRecord> arrived;
    std::size_t lost = 0;
    {
        std::lock_guard<std::mutex> guard(inboxMutex_);
        arrived.swap(inbox_);
        std::swap(lost, inboxForgotten_);
    }
    // With capacity 10000, 200 records stored and 10500 arriving, the inbox holds 10000 and lost
    // is 500. The loop below pushes out the 200, so forgotten_ grows by 700 and the result is
    // 10500. Inbox losses imply a full inbox, which replaces the whole store, so no gap stays
    // inside it.
    forgotten_ += lost;
    const std::size_t count = arrived.size() + lost;
    for (TrafficRecord& record : arrived) keep(store_, std::move(record), forgotten_);
    return count;
}

void TrafficRecords::clear() {
    {
        std::lock_guard<std::mutex> guard(inboxMutex_);
        inbox_.clear();
        inboxForgotten_ = 0;
    }
    store_.clear();
    forgotten_ = 0;
}

bool TrafficRecords::matches(const TrafficRecord& record, const TrafficSelection& filter) {
    switch (filter.shown) {
        case TrafficShown::Sent:
            if (record.direction != KORVEL_TRACE_SENT) return false;
            break;
        case TrafficShown::Received:
            if (record.direction != KORVEL_TRACE_RECEIVED) return false;
            break;
        case TrafficShown::Failed:
            if (record.outcome == KORVEL_TRACE_OK) return false;
            break;
        case TrafficShown::All: break;
    }
    if (filter.text.empty()) return true;
    // The search runs on the displayed form, so a time of day can be found but the two clock
    // fields it replaces cannot.
    return lower(displayed(record)).find(lower(filter.text)) != std::string::npos;
}

std::string TrafficRecords::view(const TrafficSelection& filter, std::size_t maxLines, std::size_t* matching) const {
    std::string out;
    std::size_t count = 0;
    for (auto it = store_.rbegin(); it != store_.rend(); ++it) {
        if (!matches(*it, filter)) continue;
        // Counting goes on past maxLines: 1500 matches with a limit of 1000 give 1000 lines and a
        // count of 1500.
        if (++count <= maxLines) {
            if (!out.empty()) out += '\n';
            out += displayed(*it);
        }
    }
    if (matching) *matching = count;
    return out;
}

bool TrafficRecords::save(const std::string& path, const TrafficSelection& filter, std::string& error) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    int failure = 0;
    for (const TrafficRecord& record : store_) {
        if (!matches(record, filter)) continue;
        if (std::fputs(record.line.c_str(), file) < 0 || std::fputc('\n', file) == EOF) {
            // Kept now because fclose below may change errno; the first failure is the one
            // reported.
            failure = errno;
            break;
        }
    }
    // A full disk often shows only when the buffer goes out.
    if (std::fclose(file) != 0 && failure == 0) failure = errno;
    const bool written = failure == 0;
    if (!written) error = std::strerror(failure);
    return written;
}

/*
 * Keeps open sessions in a map from handle to shared session, each access under one mutex. Adding
 * a session stamps its handle and owner before it can be found. Look-up hands out a shared
 * reference, so a session removed by one thread lives on until its last user lets go.
 */
#include "session_table.h"

namespace kvisa {

SessionTable& SessionTable::instance() {
    static SessionTable table;
    return table;
}

// Handles count up and are not reused until the counter wraps, so a stale
// handle finds nothing instead of someone else's session.
ViSession SessionTable::nextHandleLocked() {
    // The caller must hold mutex_, or two sessions could get the same handle. With last_ at 7 and
    // 8 still open, the result is 9.
    do {
        ++last_;
    } while (last_ == VI_NULL || sessions_.count(last_) != 0);
    return last_;
}

ViSession SessionTable::addRm(std::shared_ptr<Session> rm) {
    std::lock_guard<std::mutex> guard(mutex_);
    const ViSession h = nextHandleLocked();
    rm->handle = h;
    rm->rm = h;
    rm->isRm = true;
    sessions_.emplace(h, std::move(rm));
    return h;
}

ViStatus SessionTable::addInstrument(ViSession rm, std::shared_ptr<Session> s, ViSession& handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Checked under the same lock as the insertion: the manager may have been closed since the
    // caller looked it up, and closing it could then no longer reach this session.
    const auto it = sessions_.find(rm);
    if (it == sessions_.end() || !it->second->isRm) return VI_ERROR_INV_OBJECT;
    handle = nextHandleLocked();
    s->handle = handle;
    s->rm = rm;
    sessions_.emplace(handle, std::move(s));
    return VI_SUCCESS;
}

std::shared_ptr<Session> SessionTable::find(ViSession handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Session>> SessionTable::remove(ViSession handle) {
    std::vector<std::shared_ptr<Session>> removed;
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = sessions_.find(handle);
    if (it == sessions_.end()) return removed;
    // Read before the move below empties the pointer.
    const bool isRm = it->second->isRm;
    removed.push_back(std::move(it->second));
    sessions_.erase(it);
    if (isRm) {
        // The manager names itself as owner too, but its entry is already erased, so it is not
        // returned twice.
        for (auto i = sessions_.begin(); i != sessions_.end();) {
            if (i->second->rm == handle) {
                removed.push_back(std::move(i->second));
                i = sessions_.erase(i);
            } else {
                ++i;
            }
        }
    }
    return removed;
}

}  // namespace kvisa

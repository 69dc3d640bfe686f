// Measurement hooks: the window's thread serving through Qt's real event
// loop, with real timers, probed from another thread the way the windowing
// system delivers input: an event posted to the panel and a repaint asked of
// it, each timed from posting until the window's thread has handled it.
#include "panel_model.h"
#include "program_thread.h"
#include "toolkit_test.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tk;

namespace {

using Clock = std::chrono::steady_clock;

const QEvent::Type kInputProbe = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kRepaintProbe = static_cast<QEvent::Type>(QEvent::registerEventType());

class ProbeEvent : public QEvent {
public:
    explicit ProbeEvent(QEvent::Type type) : QEvent(type), posted(Clock::now()) {}
    const Clock::time_point posted;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Recorder : public QObject {
public:
    Recorder(QWidget* target, tk_test::Responsiveness& out) : target_(target), out_(out) {}

protected:
    bool event(QEvent* e) override {
        if (e->type() == kInputProbe) {
            // Handled where the panel's own input is: on this thread, in turn.
            out_.inputMs.push_back(msSince(static_cast<ProbeEvent*>(e)->posted));
            return true;
        }
        if (e->type() == kRepaintProbe) {
            if (target_) target_->repaint();
            out_.repaintMs.push_back(msSince(static_cast<ProbeEvent*>(e)->posted));
            return true;
        }
        return QObject::event(e);
    }

private:
    QWidget* target_;
    tk_test::Responsiveness& out_;
};

// Serves the program through Qt's loop until `done` or `maxMs`.
template <typename Done>
void runQtLoop(int maxMs, Done done, int checkMs) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    setWindowServesQtLoop(true);
    limit.start(maxMs);
    if (checkMs > 0) check.start(checkMs);
    if (!done()) loop.exec();
    setWindowServesQtLoop(false);
    drainWindowJobs();
}

}  // namespace

namespace tk_test {

Responsiveness runWindowFor(int panel, int ms, int probeMs) {
    Responsiveness out;
    Panel* p = findPanel(panel);
    Recorder recorder(p ? p->root.data() : nullptr, out);
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop) {
            QCoreApplication::postEvent(&recorder, new ProbeEvent(kInputProbe));
            QCoreApplication::postEvent(&recorder, new ProbeEvent(kRepaintProbe));
            std::this_thread::sleep_for(std::chrono::milliseconds(probeMs));
        }
    });
    runQtLoop(
        ms, [] { return false; }, 0);
    stop = true;
    prober.join();
    // Probes posted after the loop ended were never the window's to answer.
    QCoreApplication::removePostedEvents(&recorder);
    return out;
}

double runWindowUntil(const std::function<bool()>& until, int maxMs) {
    const Clock::time_point start = Clock::now();
    bool reached = false;
    runQtLoop(
        maxMs, [&] { return reached = reached || until(); }, 1);
    return reached ? msSince(start) : -1.0;
}

}  // namespace tk_test

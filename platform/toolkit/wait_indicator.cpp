/*
 * Shows a count of seconds in a chosen text box, with a busy cursor and greyed controls, once a
 * program callback has spent longer than a delay outside the toolkit. The start of a callback
 * stamps the time and arms a single-shot timer; each timeout waits out the rest of the delay,
 * updates the count or hides it, then arms the next. Leaving a toolkit call starts the wait
 * afresh, and the end of the callback stops the timer and hides everything. All of this shares one
 * Indicator, and nothing is armed until SetWaitIndicator has named a panel.
 */
#include "wait_indicator.h"

#include "control_state.h"
#include "panel_model.h"
#include "program_thread.h"
#include "ui_backend.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tk {

namespace {

using Clock = std::chrono::steady_clock;

// How often the count of seconds is brought up to date once shown.
constexpr int kRecountMs = 250;

// Panel 0 means no text box is chosen, and dimPanel 0 that nothing is to be greyed. shown keeps
// the override cursor's set and restore in pairs.
struct Indicator {
    int panel = 0;
    int control = 0;
    std::string text;
    double delaySeconds = 0.3;
    QTimer* timer = nullptr;
    bool inCallback = false;
    bool shown = false;
    Clock::time_point since;
    // Set while the program says its waits continue one that began earlier.
    std::optional<Clock::time_point> origin;
    // Greyed while the indicator shows; back to their own dimmed state after.
    int dimPanel = 0;
    std::vector<int> dimControls;
};

Indicator& ind() {
    static Indicator indicator;
    return indicator;
}

// Looked up by handle each time instead of keeping a pointer, so a panel discarded meanwhile gives
// null and not a dangling control.
Control* textControl() {
    const Indicator& i = ind();
    return i.panel ? findControl(i.panel, i.control) : nullptr;
}

// The widget's own enabled state, not the control's dimmed attribute: the
// program's setting stays what it set, and comes back when the wait ends.
void greyWhileWaiting(bool grey) {
    Indicator& i = ind();
    if (!i.dimPanel) return;
    for (int id : i.dimControls) {
        Control* c = findControl(i.dimPanel, id);
        if (c && c->widget) c->widget->setEnabled(!grey && !c->dimmed);
    }
}

void show(double seconds) {
    Indicator& i = ind();
    Control* c = textControl();
    if (!c) return;
    // Whole seconds, rounded down: with the text "Waiting", 2.9 seconds reads "Waiting 2 s".
    const std::string line = i.text + " " + std::to_string(static_cast<long>(std::floor(seconds))) + " s";
    setText(*c, line);
    // Qt stacks override cursors, so only the first show of a wait may set one; the recounts that
    // follow change just the text.
    if (!i.shown) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        greyWhileWaiting(true);
    }
    i.shown = true;
}

void hide() {
    Indicator& i = ind();
    if (!i.shown) return;
    i.shown = false;
    QGuiApplication::restoreOverrideCursor();
    greyWhileWaiting(false);
    if (Control* c = textControl()) setText(*c, "");
}

void refreshOnTimer() { refreshWaitIndicator(false); }

// Without the back end's clock tests show the indicator themselves.
void arm(int ms) {
    Indicator& i = ind();
    if (!uiBackend().clockRuns() || !i.panel) return;
    if (!i.timer) {
        i.timer = new QTimer(QCoreApplication::instance());
        i.timer->setSingleShot(true);
        QObject::connect(i.timer, &QTimer::timeout, &refreshOnTimer);
    }
    // Starting a timer that is already running replaces its pending timeout, so at most one
    // refresh is outstanding. A delay of 0 becomes 1 ms.
    i.timer->start(ms < 1 ? 1 : ms);
}

int delayMs() { return static_cast<int>(std::lround(ind().delaySeconds * 1000.0)); }

}  // namespace

void programCallbackStarted() {
    Indicator& i = ind();
    i.inCallback = true;
    i.since = i.origin.value_or(Clock::now());
    arm(delayMs());
}

void programCallbackEnded() {
    Indicator& i = ind();
    i.inCallback = false;
    if (i.timer) i.timer->stop();
    hide();
}

void programLeftToolkit() {
    Indicator& i = ind();
    if (!i.inCallback) return;
    // Time spent inside the toolkit does not count towards the wait, unless the program has set an
    // origin, which then stays the starting point.
    i.since = i.origin.value_or(Clock::now());
    hide();
    arm(delayMs());
}

bool programWaitingOutsideToolkit() { return ind().inCallback && !programInToolkit(); }

// With pastDelay set, the indicator shows without checking the delay; the timer passes false.
void refreshWaitIndicator(bool pastDelay) {
    Indicator& i = ind();
    if (!programWaitingOutsideToolkit()) {
        // A popup the program is showing is the program talking to the
        // operator, not waiting on the instrument.
        hide();
        if (i.inCallback) arm(delayMs());
        return;
    }
    const double waited = std::chrono::duration<double>(Clock::now() - i.since).count();
    if (!pastDelay && waited < i.delaySeconds) {
        // Rounded up so that the timer does not fire just short of the delay: 0.1 s into a delay
        // of 0.3 s, it is armed for 200 ms.
        arm(static_cast<int>(std::ceil((i.delaySeconds - waited) * 1000.0)));
        return;
    }
    show(waited);
    arm(kRecountMs);
}

}  // namespace tk

extern "C" int SetWaitIndicator(int panel, int control, const char* text, double delaySeconds) {
    using namespace tk;
    return onWindow([&] {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        // Written as a negated comparison so that NaN is refused along with negative delays.
        if (!text || !(delaySeconds >= 0.0) || !std::isfinite(delaySeconds)) return TK_ERR_BAD_ARGUMENT;
        if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
        Control* c = findControl(panel, control);
        if (!c) return TK_ERR_BAD_CONTROL;
        if (c->kind != Kind::TextBox) return TK_ERR_WRONG_KIND;
        // Must come before the fields change: hide clears the box they name, and afterwards the
        // old box would keep its last count.
        hide();
        Indicator& i = ind();
        i.panel = panel;
        i.control = control;
        i.text = text;
        i.delaySeconds = delaySeconds;
        return 0;
    });
}

extern "C" int SetWaitIndicatorOrigin(double secondsAgo) {
    using namespace tk;
    return onWindow([&] {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        if (!std::isfinite(secondsAgo)) return TK_ERR_BAD_ARGUMENT;
        Indicator& i = ind();
        // A negative value ends the continued wait. Otherwise 5.0 puts the origin five seconds
        // back, so the next callback's count begins at 5. A wait already running keeps its start
        // time, since only origin changes here.
        if (secondsAgo < 0.0) {
            i.origin.reset();
        } else {
            i.origin =
                Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secondsAgo));
        }
        return 0;
    });
}

extern "C" int SetWaitDimmedControls(int panel, const int* controls, int count) {
    using namespace tk;
    return onWindow([&] {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        if (count < 0 || count > 16 || (count > 0 && !controls)) return TK_ERR_BAD_ARGUMENT;
        if (count > 0 && !findPanel(panel)) return TK_ERR_BAD_PANEL;
        // Every id is checked before anything is stored, so a refused call leaves the previous
        // list in force.
        for (int k = 0; k < count; ++k)
            if (!findControl(panel, controls[k])) return TK_ERR_BAD_CONTROL;
        Indicator& i = ind();
        // The old list is released while it is still known, then the new one is greyed; otherwise
        // controls dropped from the list during a wait would stay grey.
        if (i.shown) greyWhileWaiting(false);
        i.dimPanel = count > 0 ? panel : 0;
        i.dimControls.assign(controls, controls + count);
        if (i.shown) greyWhileWaiting(true);
        return 0;
    });
}

/*
 * Decides whether an operator's commit or a timer tick may reach a control's callback, and by
 * which route. With no program thread, deliverCommit and deliverTick call the callback directly;
 * with one, they queue a ProgramEvent, and beginDelivery checks the control again before the
 * callback runs. A non-null result from beginDelivery must be matched by a call to endDelivery,
 * since the two share the dispatch depth and a timer's inTick flag. After a tick's callback the
 * control is looked up again by panel and id, because the callback may have deleted it.
 */
#include "event_delivery.h"

#include "control_state.h"
#include "program_thread.h"
#include "wait_indicator.h"

namespace tk {

bool reachable(const Control& control) {
    if (control.dimmed) return false;
    const auto& stack = rt().popupStack;
    return stack.empty() || stack.back() == control.panel;
}

namespace {

// Timers, lamps and decorations take no operator input, so a commit on them is refused.
bool committable(const Control& c) {
    return c.kind != Kind::Timer && c.kind != Kind::Lamp && c.kind != Kind::Decoration;
}

// The entered value travels with the event, so beginDelivery can restore it if the control has
// changed before the callback runs. A button carries no value.
ProgramEvent commitEvent(const Control& c) {
    ProgramEvent event;
    event.event = EVENT_COMMIT;
    event.panel = c.panel;
    event.control = c.id;
    if (c.kind == Kind::TextBox)
        event.text = c.text;
    else if (c.kind != Kind::Button)
        event.number = c.value;
    return event;
}

}  // namespace

bool deliverCommit(int panel, int id) {
    Control* c = findControl(panel, id);
    if (!c || !reachable(*c) || !committable(*c)) return false;
    if (c->interrupt) c->interrupt(c->interruptData);
    if (programThreadRunning()) return postToProgram(commitEvent(*c), false);
    const CtrlCallbackPtr callback = c->callback;  // c may be gone once the callback returns
    if (callback) {
        ++rt().dispatchDepth;
        callback(panel, id, EVENT_COMMIT, nullptr, 0, 0);
        --rt().dispatchDepth;
    }
    return true;
}

bool deliverTick(int panel, int id) {
    Control* c = findControl(panel, id);
    if (!c || c->kind != Kind::Timer || !c->running || rt().suspended || !c->callback) return false;
    // A tick arriving while the previous one still runs (a popup inside the
    // callback spins a nested loop) is dropped, as a late tick would be.
    if (c->inTick) return false;
    if (programThreadRunning()) {
        ProgramEvent tick;
        tick.event = EVENT_TIMER_TICK;
        tick.panel = panel;
        tick.control = id;
        return postToProgram(std::move(tick), true);
    }
    const CtrlCallbackPtr callback = c->callback;
    c->inTick = true;
    ++rt().dispatchDepth;
    callback(panel, id, EVENT_TIMER_TICK, nullptr, 0, 0);
    --rt().dispatchDepth;
    if (Control* again = findControl(panel, id)) again->inTick = false;
    return true;
}

CtrlCallbackPtr beginDelivery(const ProgramEvent& event) {
    Control* c = findControl(event.panel, event.control);
    if (!c || !c->callback) return nullptr;
    if (event.event == EVENT_TIMER_TICK) {
        if (c->kind != Kind::Timer || !c->running || rt().suspended || c->inTick) return nullptr;
        c->inTick = true;
    } else {
        if (!reachable(*c)) {
            // As on a single thread, where the click would have met the popup
            // (or the control the program has greyed out meanwhile).
            if (!c->dimmed)
                warn("input on control " + std::to_string(event.control) +
                     " not delivered: a popup came up before the program reached it");
            return nullptr;
        }
        if (event.number) setNumber(*c, *event.number);
        if (event.text) setText(*c, *event.text);
    }
    // Nothing is refused past this point, so the depth rises only for events that endDelivery will
    // close.
    ++rt().dispatchDepth;
    programCallbackStarted();
    return c->callback;
}

void endDelivery(const ProgramEvent& event) {
    --rt().dispatchDepth;
    if (event.event == EVENT_TIMER_TICK)
        if (Control* c = findControl(event.panel, event.control)) c->inTick = false;
    programCallbackEnded();
    // Deletes held back during the callback come last, once the depth is down and the tick flag
    // cleared.
    flushDeferredDeletes();
}

}  // namespace tk

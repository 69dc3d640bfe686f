// Test hooks: operator actions and state read-back, headless and
// deterministic.
#include "control_state.h"
#include "event_delivery.h"
#include "full_text_tip.h"
#include "program_thread.h"
#include "toolkit_test.h"
#include "wait_indicator.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>

#include <vector>

using namespace tk;

namespace {

// With a program thread, an action waits until the program has handled it
// and is idle again (or has ended): what the operator sees next is what a
// single-threaded program would have shown.
void settle() {
    // The window is served while waiting because the program's toolkit calls are carried out on
    // this thread: a plain block would leave both sides waiting for each other. The second
    // condition ends the wait for a program that returns instead of going idle.
    if (programThreadRunning()) serveWindow([] { return programIdle() || programFinished(); });
}

// An unreachable control or a refused value ends the action before any event is delivered, so no
// callback runs. A null `setValue` commits what the control already holds. The result says whether
// the commit was delivered, not what the callback returned.
bool operatorCommit(int panel, int control, const std::function<bool(Control&)>& setValue, bool wait) {
    Control* c = findControl(panel, control);
    if (!c || !reachable(*c)) return false;
    if (setValue && !setValue(*c)) return false;
    const bool delivered = deliverCommit(panel, control);
    if (wait) settle();
    flushDeferredDeletes();
    return delivered;
}

// The value is captured by copy, since the setter outlives this call. A text box or a lamp is
// refused here, which makes the whole commit return false.
std::function<bool(Control&)> numberSetter(double value) {
    return [value](Control& c) {
        if (c.kind != Kind::Numeric && c.kind != Kind::Ring && c.kind != Kind::Switch) return false;
        return setNumber(c, value) == 0;
    };
}

}  // namespace

namespace tk_test {

void discardAllPanels() {
    std::vector<int> handles;
    for (const auto& [handle, panel] : rt().panels) handles.push_back(handle);
    // Walks the copied handles, so that the loop does not depend on `rt().panels` while panels are
    // being discarded.
    for (int handle : handles) discardPanel(handle);
    rt().popupStack.clear();
    flushDeferredDeletes();
}

bool commit(int panel, int control) { return operatorCommit(panel, control, nullptr, true); }

bool commit(int panel, int control, double value) { return operatorCommit(panel, control, numberSetter(value), true); }

bool commit(int panel, int control, int value) { return commit(panel, control, static_cast<double>(value)); }

bool commit(int panel, int control, const std::string& text) {
    // Capturing by reference is enough: the setter runs before operatorCommit returns.
    return operatorCommit(
        panel, control, [&text](Control& c) { return setText(c, text) == 0; }, true);
}

// Knows only "Escape" and "Return"; another key gives code 0 and false. Control 0 means whatever
// has the focus. True says that the key was sent, not that anything reacted to it.
bool pressKey(int panel, const std::string& key, int control) {
    const int code = key == "Escape" ? Qt::Key_Escape : key == "Return" ? Qt::Key_Return : 0;
    Panel* p = findPanel(panel);
    if (!code || !p || !p->root) return false;
    if (control != 0) {
        Control* c = findControl(panel, control);
        if (!c || !c->widget || !c->widget->isEnabled()) return false;
        c->widget->setFocus(Qt::TabFocusReason);
    }
    QWidget* target = p->root->focusWidget() ? p->root->focusWidget() : p->root.data();
    // A named control gets the key even if the focus ended up on another widget.
    if (control != 0) target = findControl(panel, control)->widget.data();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    settle();
    flushDeferredDeletes();
    return true;
}

bool fireTick(int panel, int timerControl) {
    const bool delivered = deliverTick(panel, timerControl);
    settle();
    flushDeferredDeletes();
    return delivered;
}

void startProgram(std::function<int()> main) {
    // The `tk::` is needed: the bare name would find this function first and call itself without
    // end. The same holds for the wrappers below.
    tk::startProgram(std::move(main));
    settle();
}

bool programIdle() { return tk::programIdle(); }
bool programFinished() { return tk::programFinished(); }
int programExitCode() { return tk::programExitCode(); }
void stopProgram() { tk::stopProgram(); }
void waitForProgram() { settle(); }

void runOnProgram(std::function<void()> work) {
    ProgramEvent event;
    event.task = std::move(work);
    // Waits only if the work was accepted; the caller is not told when it was not.
    if (postToProgram(std::move(event), false)) settle();
}

// The NoWait forms return while the callback may still be running, so a test can look at a busy
// program and settle later with waitForProgram.
bool commitNoWait(int panel, int control) { return operatorCommit(panel, control, nullptr, false); }
bool commitNoWait(int panel, int control, double value) {
    return operatorCommit(panel, control, numberSetter(value), false);
}
bool fireTickNoWait(int panel, int timerControl) { return deliverTick(panel, timerControl); }

void serveUntil(const std::function<bool()>& until) { serveWindow(until); }
unsigned long handOvers() { return handOverCount(); }
bool programWaiting() { return programWaitingOutsideToolkit(); }
void refreshWaitIndicator() { tk::refreshWaitIndicator(true); }

// False also for a control that does not exist, so it does not prove that the control is usable.
bool shownGreyed(int panel, int control) {
    Control* c = findControl(panel, control);
    return c && c->widget && !c->widget->isEnabled();
}

bool timersSuspended() { return rt().suspended; }

int topPopup() { return rt().popupStack.empty() ? 0 : rt().popupStack.back(); }

bool isPanelVisible(int panel) {
    Panel* p = findPanel(panel);
    return p && p->visible;
}

std::vector<int> closeComCalls() { return rt().closeComCalls; }

std::string callbackName(int panel, int control) {
    Control* c = findControl(panel, control);
    return c ? c->callbackName : std::string();
}

}  // namespace tk_test

namespace tk_test {

std::string controlKind(int panel, int control) {
    Control* c = findControl(panel, control);
    return c ? kindName(c->kind) : "";
}

std::string valueType(int panel, int control) {
    Control* c = findControl(panel, control);
    if (!c) return "";
    switch (c->kind) {
        case Kind::Numeric: return c->integer ? "int" : "double";
        case Kind::Ring:
        case Kind::Switch:
        case Kind::Lamp: return "int";
        case Kind::TextBox: return "text";
        default: return "";
    }
}

Rect panelRect(int panel) {
    Panel* p = findPanel(panel);
    if (!p || !p->root) return {};
    const QRect r = p->root->frameGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

Rect panelMinimumSize(int panel) {
    Panel* p = findPanel(panel);
    if (!p || !p->root) return {};
    // Style and fonts are applied on polishing and change the size hints, so this comes before
    // measuring.
    p->root->ensurePolished();
    const QSize size = p->root->layout() ? p->root->layout()->totalMinimumSize() : p->root->minimumSizeHint();
    return {0, 0, size.width(), size.height()};
}

bool resizePanel(int panel, int width, int height) {
    Panel* p = findPanel(panel);
    if (!p || !p->root) return false;
    p->root->resize(width, height);
    // Laid out as a shown window would be, without showing it.
    p->root->setAttribute(Qt::WA_DontShowOnScreen, true);
    if (QLayout* layout = p->root->layout()) {
        layout->activate();
        // A widget not yet shown gets its resize event only when it is shown, so the layout is
        // given the new size by hand.
        layout->setGeometry(QRect(QPoint(0, 0), p->root->size()));
    }
    for (QLayout* inner : p->root->findChildren<QLayout*>()) inner->activate();
    return true;
}

Rect controlRect(int panel, int control) {
    Panel* p = findPanel(panel);
    Control* c = findControl(panel, control);
    // Asks isHidden, not isVisible: controls of a panel that was never shown still have a place,
    // and only those hidden themselves give an empty rectangle.
    if (!p || !p->root || !c || !c->widget || c->widget->isHidden()) return {};
    const QPoint topLeft = c->widget->mapTo(p->root, QPoint(0, 0));
    return {topLeft.x(), topLeft.y(), c->widget->width(), c->widget->height()};
}

std::vector<int> controlIds(int panel) {
    std::vector<int> ids;
    if (Panel* p = findPanel(panel))
        for (const auto& entry : p->controls) ids.push_back(entry.first);
    return ids;
}

std::vector<std::string> tabChain(int panel) {
    std::vector<std::string> names;
    Panel* p = findPanel(panel);
    if (!p || !p->root) return names;
    // The focus chain is a ring, so the walk ends on coming back to the root. Only the focus
    // policy is tested, so disabled and hidden widgets are listed too.
    for (QWidget* w = p->root->nextInFocusChain(); w && w != p->root; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) names.push_back(w->objectName().toStdString());
    return names;
}

std::string toolTip(int panel, int control) {
    Control* c = findControl(panel, control);
    if (!c || !c->widget) return "";
    if (auto* box = qobject_cast<QLineEdit*>(c->widget.data())) return tk::fullTextTip(box).toStdString();
    return c->widget->toolTip().toStdString();
}

bool showToolTip(int panel, int control) {
    Control* c = findControl(panel, control);
    if (!c || !c->widget) return false;
    // The pointer rests on the control, and the tooltip comes up as it does
    // for the operator.
    QCursor::setPos(c->widget->mapToGlobal(c->widget->rect().center()));
    // True means that there is text to show; whether a tooltip is on screen is not checked.
    return !toolTip(panel, control).empty();
}

}  // namespace tk_test

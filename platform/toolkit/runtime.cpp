#include "runtime.h"

#include "control_state.h"
#include "program_thread.h"
#include "wait_indicator.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace tk {

namespace {
// Widgets of panels discarded from inside a callback; deleting them there
// would pull the widget out from under the signal that is still running.
std::vector<QPointer<QWidget>>& pendingDeletes() {
    static std::vector<QPointer<QWidget>> list;
    return list;
}
}  // namespace

Runtime& rt() {
    static Runtime runtime;
    return runtime;
}

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Numeric: return "numeric";
        case Kind::Ring: return "ring";
        case Kind::TextBox: return "textbox";
        case Kind::Button: return "button";
        case Kind::Switch: return "switch";
        case Kind::Lamp: return "lamp";
        case Kind::Timer: return "timer";
        case Kind::Decoration: return "decoration";
        case Kind::StripChart: return "stripchart";
    }
    return "?";
}

Panel* findPanel(int handle) {
    auto it = rt().panels.find(handle);
    return it == rt().panels.end() ? nullptr : it->second.get();
}

Control* findControl(int panel, int id) {
    Panel* p = findPanel(panel);
    if (!p) return nullptr;
    auto it = p->controls.find(id);
    return it == p->controls.end() ? nullptr : it->second.get();
}

bool reachable(const Control& control) {
    if (control.dimmed) return false;
    const auto& stack = rt().popupStack;
    return stack.empty() || stack.back() == control.panel;
}

namespace {

bool committable(const Control& c) {
    return c.kind != Kind::Timer && c.kind != Kind::Lamp && c.kind != Kind::Decoration;
}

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
    ++rt().dispatchDepth;
    programCallbackStarted();
    return c->callback;
}

void endDelivery(const ProgramEvent& event) {
    --rt().dispatchDepth;
    if (event.event == EVENT_TIMER_TICK)
        if (Control* c = findControl(event.panel, event.control)) c->inTick = false;
    programCallbackEnded();
    flushDeferredDeletes();
}

void discardPanel(int handle) {
    auto it = rt().panels.find(handle);
    if (it == rt().panels.end()) return;
    std::unique_ptr<Panel> panel = std::move(it->second);
    rt().panels.erase(it);
    auto& stack = rt().popupStack;
    stack.erase(std::remove(stack.begin(), stack.end(), handle), stack.end());
    auto& order = rt().displayOrder;
    order.erase(std::remove(order.begin(), order.end(), handle), order.end());
    for (auto& [id, control] : panel->controls)
        if (control->timer) {
            control->timer->stop();
            control->timer->disconnect();
        }
    QWidget* root = panel->root.data();
    if (!root) return;
    root->hide();
    if (rt().dispatchDepth == 0) {
        delete root;
    } else {
        root->deleteLater();
        pendingDeletes().emplace_back(root);
    }
}

void flushDeferredDeletes() {
    if (rt().dispatchDepth != 0) return;
    auto list = std::move(pendingDeletes());
    pendingDeletes().clear();
    for (auto& widget : list) delete widget.data();
}

QWidget* dialogAnchor() {
    const auto& stack = rt().popupStack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        Panel* p = findPanel(*it);
        if (p && p->root && p->root->isVisible()) return p->root;
    }
    const auto& order = rt().displayOrder;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Panel* p = findPanel(*it);
        if (p && p->root && p->root->isVisible()) return p->root;
    }
    return nullptr;
}

void placeOver(QWidget* dialog, QWidget* anchor) {
    if (!dialog || dialog == anchor) return;
    dialog->ensurePolished();
    QSize size = dialog->size().expandedTo(dialog->minimumSizeHint());
    QPoint center;
    if (anchor && anchor->isVisible()) {
        dialog->winId();
        if (dialog->windowHandle() && anchor->windowHandle())
            dialog->windowHandle()->setTransientParent(anchor->windowHandle());
        center = anchor->frameGeometry().center();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Nothing to sit over: the middle of the screen, not its corner.
        const QRect available = screen->availableGeometry();
        center = available.center();
        // A window drawn taller than a small screen would have its title bar
        // or its bottom row out of reach; the frame is not there yet.
        constexpr int kTitleBarAllowance = 40;
        const QSize room(available.width(), available.height() - kTitleBarAllowance);
        size = size.boundedTo(room).expandedTo(dialog->minimumSizeHint());
    } else {
        dialog->resize(size);
        return;
    }
    dialog->resize(size);
    // move() places the window frame, which the window manager only adds once
    // the dialog is shown; the frame of the window it sits over stands in for it.
    QSize frame = size;
    QPoint clientOffset;
    if (anchor && anchor->isVisible() && anchor->isWindow()) {
        frame += anchor->frameGeometry().size() - anchor->geometry().size();
        // Until the window manager has framed the dialog, Qt takes the point
        // for the top left of its contents, not of its frame: the contents go
        // below the title bar, or the dialog sits a title bar's height high.
        if (dialog->frameGeometry() == dialog->geometry())
            clientOffset = anchor->geometry().topLeft() - anchor->frameGeometry().topLeft();
    }
    dialog->move(center - QPoint(frame.width() / 2, frame.height() / 2) + clientOffset);
}

void warn(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace tk

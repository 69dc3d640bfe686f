/*
 * Keeps the toolkit's single Runtime and finds panels and controls in it by number, giving null
 * for an unknown one. Discarding takes a panel out of the runtime's map and lists first, then
 * deletes its window: at once while dispatchDepth is 0, otherwise through a waiting list.
 * flushDeferredDeletes empties that list and does nothing until the depth is back to 0.
 */
#include "panel_model.h"

#include <QTimer>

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

int reachControl(int panel, int id, Control*& out) {
    // Checked from the outside in, so the first thing missing decides the error. The first two
    // errors leave `out` as it was; a missing control sets it to null.
    if (!rt().initialised) return TK_ERR_NO_RUNTIME;
    if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
    out = findControl(panel, id);
    return out ? 0 : TK_ERR_BAD_CONTROL;
}

void discardPanel(int handle) {
    auto it = rt().panels.find(handle);
    if (it == rt().panels.end()) return;
    // Moved out before the map entry is erased, so the controls stay alive for the timer loop
    // below and are freed when this function returns.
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
    // Qt may have carried out the deleteLater already; the QPointer is then null, and deleting
    // null does nothing.
    for (auto& widget : list) delete widget.data();
}

void warn(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace tk

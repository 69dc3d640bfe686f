// Panel lifetime and visibility: load, discard, display, hide, popups.
#include "dialog_placement.h"
#include "panel_events.h"
#include "panel_model.h"
#include "program_thread.h"

#include <QWidget>

#include <algorithm>

using namespace tk;

namespace {

// The panel, when it has a window to show.
Panel* windowedPanel(int handle) {
    Panel* p = findPanel(handle);
    return p && p->root ? p : nullptr;
}

void hideRoot(Panel& p) {
    p.visible = false;
    if (p.root) p.root->hide();
}

// Puts the panel's window up in front; the caller has placed it.
void showRoot(Panel& p) {
    p.everShown = true;
    p.visible = true;
    p.root->show();
    p.root->raise();
}

bool contains(const std::vector<int>& list, int handle) {
    return std::find(list.begin(), list.end(), handle) != list.end();
}

void removeFrom(std::vector<int>& list, int handle) {
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

}  // namespace

extern "C" {

int LoadPanel(int parentPanel, const char* fileName, int panelId) {
    return onWindow([&]() -> int { return loadPanelFile(parentPanel, fileName, panelId); });
}

int DiscardPanel(int panel) {
    return onWindow([&]() -> int {
        if (!findPanel(panel)) return TK_ERR_BAD_PANEL;
        discardPanel(panel);
        return 0;
    });
}

int DisplayPanel(int panel) {
    return onWindow([&]() -> int {
        Panel* p = windowedPanel(panel);
        if (!p) return TK_ERR_BAD_PANEL;
        QWidget* root = p->root;
        if (!contains(rt().popupStack, panel)) {
            if (!root->isVisible()) root->setWindowModality(Qt::NonModal);
            removeFrom(rt().displayOrder, panel);
            rt().displayOrder.push_back(panel);
        }
        if (!p->everShown) placeOver(root, nullptr);
        showRoot(*p);
        return 0;
    });
}

int HidePanel(int panel) {
    return onWindow([&]() -> int {
        Panel* p = findPanel(panel);
        if (!p) return TK_ERR_BAD_PANEL;
        // A hidden popup must not keep the rest of the interface locked.
        removeFrom(rt().popupStack, panel);
        removeFrom(rt().displayOrder, panel);
        hideRoot(*p);
        return 0;
    });
}

int InstallPopup(int panel) {
    return onWindow([&]() -> int {
        Panel* p = windowedPanel(panel);
        if (!p) return TK_ERR_BAD_PANEL;
        QWidget* root = p->root;
        auto& stack = rt().popupStack;
        if (contains(stack, panel)) return TK_ERR_BAD_ARGUMENT;
        QWidget* anchor = dialogAnchor();
        removeFrom(rt().displayOrder, panel);
        if (root->isVisible()) root->hide();
        // A dialog's frame: a title and a close box, nothing to minimise or maximise.
        const Qt::WindowFlags dialogFlags =
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (root->windowFlags() != dialogFlags) root->setWindowFlags(dialogFlags);
        root->setWindowModality(Qt::ApplicationModal);
        // The size its content needs, not the one the panel file was drawn at.
        if (root->layout()) root->adjustSize();
        placeOver(root, anchor);
        stack.push_back(panel);
        showRoot(*p);
        root->activateWindow();
        return 0;
    });
}

int RemovePopup(int removeAll) {
    return onWindow([&]() -> int {
        auto& stack = rt().popupStack;
        while (!stack.empty()) {
            const int top = stack.back();
            stack.pop_back();
            if (Panel* p = findPanel(top)) hideRoot(*p);
            if (!removeAll) break;
        }
        return 0;
    });
}

}  // extern "C"

// Panel lifetime and visibility: load, discard, display, hide, popups.
#include "dialog_placement.h"
#include "panel_events.h"
#include "panel_model.h"
#include "program_thread.h"

#include <QWidget>

#include <algorithm>

using namespace tk;

namespace {

QWidget* rootOf(int handle) {
    Panel* p = findPanel(handle);
    return p ? p->root.data() : nullptr;
}

void hideRoot(Panel& p) {
    p.visible = false;
    if (p.root) p.root->hide();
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
        Panel* p = findPanel(panel);
        QWidget* root = rootOf(panel);
        if (!p || !root) return TK_ERR_BAD_PANEL;
        const bool isPopup = std::find(rt().popupStack.begin(), rt().popupStack.end(), panel) != rt().popupStack.end();
        if (!isPopup) {
            if (!root->isVisible()) root->setWindowModality(Qt::NonModal);
            removeFrom(rt().displayOrder, panel);
            rt().displayOrder.push_back(panel);
        }
        if (!p->everShown) placeOver(root, nullptr);
        p->everShown = true;
        p->visible = true;
        root->show();
        root->raise();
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
        Panel* p = findPanel(panel);
        QWidget* root = rootOf(panel);
        if (!p || !root) return TK_ERR_BAD_PANEL;
        auto& stack = rt().popupStack;
        if (std::find(stack.begin(), stack.end(), panel) != stack.end()) return TK_ERR_BAD_ARGUMENT;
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
        p->everShown = true;
        stack.push_back(panel);
        p->visible = true;
        root->show();
        root->raise();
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

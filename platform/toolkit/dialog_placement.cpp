#include "dialog_placement.h"

#include "panel_model.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tk {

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

}  // namespace tk

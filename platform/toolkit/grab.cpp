// Renders a panel to PNG; popups over it are drawn centred, framed like
// windows, over a dimmed panel, so screenshots show dialogs in context.
#include "panel_model.h"
#include "toolkit_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace tk;

namespace {

constexpr int kTitleBar = 26;
constexpr int kBorder = 1;
constexpr int kShadow = 6;

// A widget that was never shown may have no style or layout applied yet, so both are forced and
// the size raised to the minimum hint before the picture is taken. A visible one is taken as it
// stands.
QPixmap render(QWidget* w) {
    if (!w->isVisible()) {
        w->ensurePolished();
        if (w->layout()) w->layout()->activate();
        w->resize(w->size().expandedTo(w->minimumSizeHint()));
    }
    return w->grab();
}

QPixmap framed(QWidget* w) {
    const QPixmap body = render(w);
    const QSize bodySize = body.deviceIndependentSize().toSize();
    // A 300 by 200 body gives a pixmap of 308 by 234: a border on each side, the title bar above,
    // and 6 pixels of shadow to the right and below.
    QPixmap out(bodySize.width() + 2 * kBorder + kShadow, bodySize.height() + kTitleBar + 2 * kBorder + kShadow);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QRect window(0, 0, bodySize.width() + 2 * kBorder, bodySize.height() + kTitleBar + 2 * kBorder);
    p.fillRect(window.translated(kShadow, kShadow), QColor(0, 0, 0, 90));
    p.fillRect(window, QColor(0x30, 0x30, 0x30));
    p.fillRect(QRect(kBorder, kBorder, bodySize.width(), kTitleBar), QColor(0x2f, 0x4f, 0x7f));
    QFont font = w->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(kBorder + 10, kBorder, bodySize.width() - 20, kTitleBar), Qt::AlignVCenter | Qt::AlignLeft,
               w->windowTitle());
    p.drawPixmap(kBorder, kBorder + kTitleBar, body);
    return out;
}

// What the screen shows around a panel and the dialogs over it: the window
// manager's frames and placement, as the operator sees them.
bool grabAround(QWidget* panel, const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!panel || !screen) return false;
    // Starts from the panel's frame, grows to take in the other visible top-level windows, then
    // adds 12 pixels all round and cuts the result to the primary screen.
    QRect area = panel->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && w != panel) area = area.united(w->frameGeometry());
    area = area.adjusted(-12, -12, 12, 12).intersected(screen->geometry());
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path, "PNG");
}

// Keeps events running for at least `ms` milliseconds, so that pending painting and window
// placement can happen; zero returns at once.
void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

}  // namespace

namespace tk_test {

bool grabScreen(int panel, const std::string& pngPath, int settleMs) {
    Panel* p = findPanel(panel);
    if (!p || !p->root) return false;
    settle(settleMs);
    return grabAround(p->root, QString::fromStdString(pngPath));
}

// Call it before the dialog opens: the timer then fires inside the dialog's own event loop, takes
// the picture and presses the named button.
void grabNextDialog(int panel, const std::string& pngPath, const std::string& button, int settleMs) {
    Panel* p = findPanel(panel);
    // The panel may be gone when the timer fires; the QPointer is then null and no picture is
    // taken.
    QPointer<QWidget> root = p ? p->root.data() : nullptr;
    QTimer::singleShot(settleMs, [root, pngPath, button] {
        QWidget* top = QApplication::activeModalWidget();
        if (root) grabAround(root, QString::fromStdString(pngPath));
        if (!top) return;
        // Mnemonic marks are dropped before comparing, so a button labelled "&Save" answers to
        // "Save".
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (b->text().remove('&') == QString::fromStdString(button)) {
                // Stops at the first match, since the click may close the dialog and take its
                // buttons with it.
                b->click();
                return;
            }
    });
}

bool grabPanel(int panel, const std::string& pngPath) {
    Panel* p = findPanel(panel);
    if (!p || !p->root) return false;
    QPixmap image = render(p->root);
    const auto& stack = rt().popupStack;
    const bool isPopup = std::find(stack.begin(), stack.end(), panel) != stack.end();
    if (!isPopup) {
        // Popups are laid on from the bottom of the stack up. Each round darkens what was drawn
        // before, so only the topmost popup keeps its full brightness.
        for (int handle : stack) {
            Panel* popup = findPanel(handle);
            if (!popup || !popup->root || !popup->visible) continue;
            const QPixmap over = framed(popup->root);
            const QSize base = image.deviceIndependentSize().toSize();
            // An 800 by 600 panel under a framed popup of 308 by 234 keeps a canvas of 800 by 600,
            // with the popup at (246, 183).
            const QSize size = base.expandedTo(over.deviceIndependentSize().toSize());
            QPixmap canvas(size);
            canvas.fill(QColor(0x20, 0x20, 0x20));
            QPainter painter(&canvas);
            painter.drawPixmap((size.width() - base.width()) / 2, (size.height() - base.height()) / 2, image);
            painter.fillRect(canvas.rect(), QColor(0, 0, 0, 70));
            const QSize o = over.deviceIndependentSize().toSize();
            painter.drawPixmap((size.width() - o.width()) / 2, (size.height() - o.height()) / 2, over);
            painter.end();
            image = canvas;
        }
    }
    return image.save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace tk_test

#include "panel_events.h"

#include "control_state.h"
#include "event_delivery.h"
#include "ui_backend.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tk {

namespace {

// The close button of a panel window stands for the control the panel file
// names (Quit, Cancel); without one the window stays, as the program decides
// when its panels go. On a dialog (the top popup) Escape does the same, as
// it does in every dialog, and on a window whose panel file says so
// ("escapeCloses"); on the main panel it would end the program, so there it
// does nothing. Enter presses the default button the panel file names
// ("enterCtrl"), or the focused button.
class CloseFilter : public QObject {
public:
    CloseFilter(QObject* parent, int handle) : QObject(parent), handle_(handle) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            Panel* p = findPanel(handle_);
            const bool topPopup = !rt().popupStack.empty() && rt().popupStack.back() == handle_;
            if (!p || !p->closeControl || !(topPopup || p->escapeCloses)) return QObject::eventFilter(watched, event);
            deliverCommit(handle_, p->closeControl);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            Panel* p = findPanel(handle_);
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (!p || !p->enterControl || !p->root || !isEnter(key)) return QObject::eventFilter(watched, event);
            QWidget* focus = p->root->focusWidget();
            // A focused button is the one Enter presses, as in any dialog.
            if (auto* button = qobject_cast<QPushButton*>(focus)) {
                if (button->isEnabled()) button->click();
                return true;
            }
            // A list or a multi-line box keeps Enter for itself.
            if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QComboBox*>(focus))
                return QObject::eventFilter(watched, event);
            // An entry box has taken its value and passed the key on.
            deliverCommit(handle_, p->enterControl);
            return true;
        }
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        if (Panel* p = findPanel(handle_); p && p->closeControl) deliverCommit(handle_, p->closeControl);
        return true;
    }

private:
    static bool isEnter(const QKeyEvent& key) {
        return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
               (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

    int handle_;
};

// A multi-line box has no "editing finished" signal; losing the focus is it.
class FocusOutFilter : public QObject {
public:
    FocusOutFilter(QObject* parent, int handle, int id) : QObject(parent), handle_(handle), id_(id) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            Control* c = findControl(handle_, id_);
            auto* box = c ? qobject_cast<QPlainTextEdit*>(c->widget.data()) : nullptr;
            if (box) {
                const std::string typed = box->toPlainText().toStdString();
                if (typed != displayedText(*c, c->text)) {
                    c->text = typed;
                    deliverCommit(handle_, id_);
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int handle_, id_;
};

// The text cursor blinks twice a second in the focused box. The box's line
// edit draws no ground of its own, so each blink repainted the box, its group
// and the window under it as well. Filled with the field's colour (the one the
// box fills its field with), the line edit is opaque and a blink repaints it
// alone; the picture is the same. A style sheet on the box takes the fill away
// again, as it draws the field its own way.
void paintFieldItself(QWidget* box) {
    if (auto* field = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        field->setBackgroundRole(QPalette::Base);
        field->setAutoFillBackground(true);
    }
}

}  // namespace

void syncTimer(Control& c) {
    if (!c.timer) return;
    const double ms = std::round(c.intervalSeconds * 1000.0);
    c.timer->setInterval(static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(INT_MAX))));
    if (c.running && uiBackend().clockRuns()) {
        if (!c.timer->isActive()) c.timer->start();
    } else {
        c.timer->stop();
    }
}

void connectControl(Panel& panel, Control& c) {
    QWidget* w = c.widget.data();
    if (!w) return;
    const int handle = panel.handle, id = c.id;
    switch (c.kind) {
        case Kind::Numeric:
            paintFieldItself(w);
            // Without keyboard tracking the spin boxes report a change only when
            // the operator finishes typing or steps with the arrows; program
            // changes are made with signals blocked.
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                d->setKeyboardTracking(false);
                QObject::connect(d, &QDoubleSpinBox::valueChanged, d, [handle, id](double v) {
                    if (Control* c = findControl(handle, id)) {
                        c->value = v;
                        deliverCommit(handle, id);
                    }
                });
            } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
                s->setKeyboardTracking(false);
                QObject::connect(s, &QSpinBox::valueChanged, s, [handle, id](int v) {
                    if (Control* c = findControl(handle, id)) {
                        c->value = v;
                        deliverCommit(handle, id);
                    }
                });
            }
            break;
        case Kind::Ring:
            QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w, [handle, id](int index) {
                if (Control* c = findControl(handle, id)) {
                    c->value = index;
                    deliverCommit(handle, id);
                }
            });
            break;
        case Kind::TextBox:
            if (auto* line = qobject_cast<QLineEdit*>(w)) {
                QObject::connect(line, &QLineEdit::editingFinished, line, [handle, id, line]() {
                    Control* c = findControl(handle, id);
                    if (!c) return;
                    const std::string typed = line->text().toStdString();
                    if (typed == displayedText(*c, c->text)) return;
                    c->text = typed;
                    deliverCommit(handle, id);
                });
            } else {
                w->installEventFilter(new FocusOutFilter(w, handle, id));
            }
            break;
        case Kind::Button:
            QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                             [handle, id]() { deliverCommit(handle, id); });
            break;
        case Kind::Switch:
            QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w, [handle, id](bool on) {
                if (Control* c = findControl(handle, id)) {
                    c->value = on ? 1.0 : 0.0;
                    showValue(*c);
                    deliverCommit(handle, id);
                }
            });
            break;
        case Kind::Timer:
            c.timer = new QTimer(panel.root.data());
            QObject::connect(c.timer, &QTimer::timeout, c.timer, [handle, id]() { deliverTick(handle, id); });
            syncTimer(c);
            break;
        default: break;
    }
}

void watchWindow(Panel& panel) {
    if (panel.root) panel.root->installEventFilter(new CloseFilter(panel.root.data(), panel.handle));
}

}  // namespace tk

// The main timer writes every reading and setting on every tick, mostly with
// what the panel shows already: that must cost no repaint and no new layout
// of the panel, while a real change still shows at once.
#include "fixture.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

class Counter : public QObject {
public:
    int paints = 0;
    int layouts = 0;
    QList<QObject*> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++paints;
            painted.append(watched);
        }
        if (event->type() == QEvent::LayoutRequest) ++layouts;
        return QObject::eventFilter(watched, event);
    }
};

using UnchangedValues = ToolkitTest;

QWidget* shownSample() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Sample" && w->isVisible()) return w;
    return nullptr;
}

TEST_F(UnchangedValues, WritingWhatIsShownRepaintsAndLaysOutNothing) {
    const int p = loadSample();
    DisplayPanel(p);
    auto writeAll = [p] {
        SetCtrlVal(p, sample::Real, 2.25);
        SetCtrlVal(p, sample::Integer, 7);
        SetCtrlVal(p, sample::Lamp, 1);
        SetCtrlVal(p, sample::Switch, 1);
        SetCtrlVal(p, sample::Ring, 2);
        SetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, 8.0);
        ResetTextBox(p, sample::Text, "4.50");
        ResetTextBox(p, sample::MultiLine, "first\nsecond");
        SetCtrlAttribute(p, sample::Text, ATTR_TEXT_BGCOLOR, VAL_RED);
        SetCtrlAttribute(p, sample::Button, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    };
    writeAll();
    // Whatever showing the panel and the first writes asked for is done.
    QApplication::processEvents();
    QApplication::processEvents();

    QWidget* root = shownSample();
    ASSERT_NE(root, nullptr);
    Counter counter;
    root->installEventFilter(&counter);
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(&counter);
    for (int tick = 0; tick < 3; ++tick) {
        writeAll();
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(counter.layouts, 0);

    SetCtrlVal(p, sample::Real, 3.5);
    ResetTextBox(p, sample::MultiLine, "third");
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_DOUBLE_EQ(root->findChild<QDoubleSpinBox*>("real")->value(), 3.5);
    EXPECT_EQ(root->findChild<QPlainTextEdit*>()->toPlainText(), "third");
    double shown = 0;
    GetCtrlVal(p, sample::Real, &shown);
    EXPECT_DOUBLE_EQ(shown, 3.5);
}

// The text cursor blinking in a number box (twice a second, whenever one has
// the focus) repaints the box's field alone, not the box, its group and the
// window under it; and the field looks as it did when they painted its ground.
TEST_F(UnchangedValues, ABlinkingCursorRepaintsTheFieldAlone) {
    const int p = loadSample();
    DisplayPanel(p);
    QWidget* root = shownSample();
    ASSERT_NE(root, nullptr);
    auto* box = root->findChild<QDoubleSpinBox*>("real");
    ASSERT_NE(box, nullptr);
    auto* field = box->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    box->setFocus();
    QApplication::processEvents();

    Counter counter;
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(&counter);
    root->installEventFilter(&counter);
    field->update(QRect(field->width() / 2, 2, 2, field->height() - 4));  // what a blink asks for
    QApplication::processEvents();
    EXPECT_EQ(counter.painted, QList<QObject*>{field});

    for (bool enabled : {true, false}) {
        box->setEnabled(enabled);
        const QImage filled = box->grab().toImage();
        field->setAutoFillBackground(false);
        EXPECT_EQ(box->grab().toImage(), filled) << "enabled " << enabled;
        field->setAutoFillBackground(true);
    }
}

}  // namespace

// The operator's actions on the real widgets become commits, and attributes
// show on screen. These tests look inside the panels with Qt.
#include "fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Works the Qt widgets behind the panels and checks what the program gets to see, and the other
// way round. Widgets are looked up by the object names of their form and of themselves; clicks and
// key presses on them must arrive in events() as commits, while values and attributes set by the
// program must change the widget and add no event. The list grows through a test, so it is cleared
// before a second check. The last two tests do the same for whole windows: closing them, and
// showing them as popups.
class Widgets : public ToolkitTest {
protected:
    // The top-level window of the panel loaded last with this object name.
    static QWidget* window(const char* name) {
        QWidget* found = nullptr;
        // The loop does not stop at a match, so with several windows of one name the last in Qt's
        // list is taken.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name) found = w;
        return found;
    }
    template <typename T>
    static T* child(const char* form, const char* name) {
        // The result is null when the window is missing, and also when no child has both this name
        // and the type T, so tests assert on it before use. The search goes through nested
        // children too.
        QWidget* root = window(form);
        return root ? root->findChild<T*>(name) : nullptr;
    }
};

TEST_F(Widgets, OperatorActionsCommitOnceAndProgramChangesNever) {
    const int p = loadSample();
    auto* real = child<QDoubleSpinBox>("Sample", "real");
    auto* text = child<QLineEdit>("Sample", "text");
    auto* ring = child<QComboBox>("Sample", "ring");
    auto* button = child<QPushButton>("Sample", "button");
    auto* onOff = child<QPushButton>("Sample", "switch");
    ASSERT_TRUE(real && text && ring && button && onOff);

    real->stepBy(1);  // an arrow step
    // Typing alone commits nothing: the letter and the first Return together give one event.
    QTest::keyClicks(text, "X");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClick(text, Qt::Key_Return);  // finished again, nothing changed
    QTest::keyClick(ring, Qt::Key_Down);
    button->click();
    onOff->click();
    // Comparing the whole list checks order, number and the absence of extra events at once. Six
    // actions, one of them the idle second Return, leave five commits.
    EXPECT_EQ(events(), (std::vector<Event>{{p, sample::Real, EVENT_COMMIT},
                                            {p, sample::Text, EVENT_COMMIT},
                                            {p, sample::Ring, EVENT_COMMIT},
                                            {p, sample::Button, EVENT_COMMIT},
                                            {p, sample::Switch, EVENT_COMMIT}}));
    double v = 0;
    char typed[16];
    int choice = 0, on = 0;
    GetCtrlVal(p, sample::Real, &v);
    GetCtrlValText(p, sample::Text, typed, sizeof typed);
    GetCtrlVal(p, sample::Ring, &choice);
    GetCtrlVal(p, sample::Switch, &on);
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_STREQ(typed, "helloX");
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(onOff->text(), "On");

    events().clear();
    SetCtrlVal(p, sample::Real, 4.0);
    // The new maximum lies below the 4.0 just set, so the spin box lowers its value by itself. Qt
    // signals that change as well, and it must not be taken for the operator's.
    SetCtrlAttribute(p, sample::Real, ATTR_MAX_VALUE, 3.0);  // clamps the shown value
    EXPECT_TRUE(events().empty());
    EXPECT_DOUBLE_EQ(real->value(), 3.0);
}

TEST_F(Widgets, AttributesShowOnScreen) {
    const int p = loadSample();
    SetCtrlAttribute(p, sample::Real, ATTR_DIMMED, 1);
    SetCtrlAttribute(p, sample::Real, ATTR_SHOW_INCDEC_ARROWS, 0);
    // Colours are given as 0xRRGGBB, so 0x00FF00 has to turn up in the style sheet as #00ff00.
    SetCtrlAttribute(p, sample::Real, ATTR_LABEL_COLOR, 0x00FF00);
    SetCtrlAttribute(p, sample::Button, ATTR_CTRL_TAB_POSITION, 0);
    SetCtrlAttribute(p, sample::Button, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    SetCtrlAttribute(p, sample::Button, ATTR_LABEL_COLOR, VAL_WHITE);
    SetCtrlAttribute(p, sample::Ring, ATTR_TEXT_BGCOLOR, VAL_RED);
    // This colour belongs to the lit lamp only, so the lamp is switched on next; the end of the
    // test switches it off and expects the colour gone.
    SetCtrlAttribute(p, sample::Lamp, ATTR_ON_COLOR, 0x00FF00);
    SetCtrlVal(p, sample::Lamp, 1);
    SetCtrlVal(p, sample::Text, "4.50\r\n");

    auto* real = child<QDoubleSpinBox>("Sample", "real");
    auto* label = child<QLabel>("Sample", "realLabel");
    auto* button = child<QPushButton>("Sample", "button");
    ASSERT_TRUE(real && label && button);
    EXPECT_FALSE(real->isEnabled());
    EXPECT_EQ(real->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_TRUE(label->styleSheet().contains("#00ff00"));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(button->styleSheet().contains("background-color: #0000ff"));
    EXPECT_TRUE(button->styleSheet().contains("color: #ffffff"));
    EXPECT_TRUE(child<QComboBox>("Sample", "ring")->styleSheet().contains("#ff0000"));
    EXPECT_TRUE(child<QLabel>("Sample", "lamp")->styleSheet().contains("#00ff00"));
    EXPECT_EQ(child<QLineEdit>("Sample", "text")->text(), "4.50") << "line ends are not shown";

    SetCtrlVal(p, sample::Lamp, 0);
    EXPECT_FALSE(child<QLabel>("Sample", "lamp")->styleSheet().contains("#00ff00"));
}

TEST_F(Widgets, ClosingAWindowCommitsTheControlItsFileNames) {
    const int mainPanel = LoadPanel(0, "DOVIRAZ.uir", 1);
    ASSERT_GT(mainPanel, 0);
    DisplayPanel(mainPanel);
    // The close request must be turned into a commit of control 20 and otherwise refused, which
    // leaves the window on screen.
    window("DOVIRAZ")->close();
    EXPECT_EQ(events(), (std::vector<Event>{{mainPanel, 20, EVENT_COMMIT}}));
    EXPECT_TRUE(window("DOVIRAZ")->isVisible()) << "the program decides when the panel goes";

    // The interface chooser names none: closing it does nothing.
    events().clear();
    const int chooser = LoadPanel(0, "UserIF.uir", 1);
    InstallPopup(chooser);
    window("UserIF")->close();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(tk_test::topPopup(), chooser);
}

TEST_F(Widgets, PopupIsAModalWindowUntilRemoved) {
    const int mainPanel = loadSample(), dialog = LoadPanel(0, "Softlimit.uir", 1);
    DisplayPanel(mainPanel);
    ASSERT_EQ(InstallPopup(dialog), 0);
    QWidget* popup = window("Softlimit");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
    RemovePopup(1);
    // The pointer from before the removal is used again, so taking a popup down must hide its
    // window and not delete it.
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace

// The keyboard on panels: Tab walks the main panel from top to bottom, the
// chart's own controls where the chart sits, before the link's buttons and
// Quit; Enter in a dialog's entry box takes the value typed and then presses
// the default button.
#include "fixture.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TabOrder : public ToolkitTest {};

TEST_F(TabOrder, ChartControlsComeBeforeTheButtonsBelowIt) {
    const int p = LoadPanel(0, "DOVIRAZ.uir", 1);
    ASSERT_GT(p, 0);
    const std::vector<std::string> chain = tk_test::tabChain(p);
    const auto position = [&](const std::string& name) {
        return std::find(chain.begin(), chain.end(), name) - chain.begin();
    };
    const long end = static_cast<long>(chain.size());
    for (const char* chartControl : {"stripChartWindow", "stripChartPause"}) {
        SCOPED_TRACE(chartControl);
        ASSERT_LT(position(chartControl), end);
        EXPECT_GT(position(chartControl), position("logButton"));
        for (const char* below : {"disconnectButton", "reconnectButton", "quitButton"}) {
            ASSERT_LT(position(below), end) << below;
            EXPECT_LT(position(chartControl), position(below)) << below;
        }
    }
    EXPECT_LT(position("stripChartWindow"), position("stripChartPause"));
}

class EnterKey : public ToolkitTest {};

// Ids in Softlimit.uir.
constexpr int kVoltLimit = 2, kOk = 4, kCancel = 5;

TEST_F(EnterKey, TakesTheTypedValueThenPressesTheDefaultButton) {
    const int dialog = LoadPanel(0, "Softlimit.uir", 1);
    ASSERT_GT(dialog, 0);
    ASSERT_EQ(InstallPopup(dialog), 0);
    auto* entry = qApp->findChild<QDoubleSpinBox*>("voltLimit");
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!entry) entry = top->findChild<QDoubleSpinBox*>("voltLimit");
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    entry->findChild<QLineEdit*>()->setText("12.5");
    events().clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(entry, &enter);
    EXPECT_EQ(events(), (std::vector<Event>{{dialog, kVoltLimit, EVENT_COMMIT}, {dialog, kOk, EVENT_COMMIT}}));
    double value = 0;
    GetCtrlVal(dialog, kVoltLimit, &value);
    EXPECT_DOUBLE_EQ(value, 12.5);
}

// Enter on a focused button presses that button: Cancel stays Cancel.
TEST_F(EnterKey, PressesTheFocusedButtonInstead) {
    const int dialog = LoadPanel(0, "Softlimit.uir", 1);
    ASSERT_GT(dialog, 0);
    ASSERT_EQ(InstallPopup(dialog), 0);
    events().clear();
    ASSERT_TRUE(tk_test::pressKey(dialog, "Return", kCancel));
    EXPECT_EQ(events(), (std::vector<Event>{{dialog, kCancel, EVENT_COMMIT}}));
}

}  // namespace

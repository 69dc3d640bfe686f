// The toolkit without scripted mode: RunUserInterface spins a real event
// loop and popups are real modal dialogs. The operator is played by zero-delay
// events posted before the loop or dialog starts; nothing waits on a clock.
#include "toolkit.h"
#include "toolkit_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::function<void(int panel, int control)> onCommit;

int record(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT && onCommit) onCommit(panel, control);
    return 0;
}

QAbstractButton* buttonNamed(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == text) return b;
    return nullptr;
}

// Presses a button of whatever the active dialog or window is, once the
// event loop runs.
void pressLater(const QString& text, const QString& typed = {}) {
    QTimer::singleShot(0, [text, typed] {
        QWidget* top = QApplication::activeModalWidget();
        ASSERT_NE(top, nullptr) << "no modal dialog up";
        if (!typed.isEmpty()) top->findChild<QLineEdit*>()->setText(typed);
        QAbstractButton* button = buttonNamed(top, text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        button->click();
    });
}

// The sample panel's window while it is on screen, or null.
QWidget* shownSample() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Sample" && w->isVisible()) return w;
    return nullptr;
}

class RealMode : public testing::Test {
protected:
    // Loads the sample panel and puts it on screen.
    static void showSample(int& panel, QWidget*& root) {
        panel = LoadPanel(0, TK_FIXTURE_DIR "/sample.uir", 1);
        ASSERT_GT(panel, 0);
        ASSERT_EQ(DisplayPanel(panel), 0);
        root = shownSample();
        ASSERT_NE(root, nullptr);
    }

    void SetUp() override {
        static const TkCallbackEntry kTable[] = {{"onCommit", record}, {"onTick", record}};
        ASSERT_EQ(RegisterCallbacks(kTable, 2), 0);
        onCommit = nullptr;
    }
    void TearDown() override {
        onCommit = nullptr;
        tk_test::discardAllPanels();
    }
};

TEST_F(RealMode, QuitEndsTheLoopAfterTheCallbackAndNestedLoopsUnwindInOrder) {
    int p = 0;
    QWidget* root = nullptr;
    ASSERT_NO_FATAL_FAILURE(showSample(p, root));

    std::vector<std::string> trail;
    int inner = 0;
    onCommit = [&](int, int control) {
        if (control == 6) {  // outer: run a nested loop, then quit the outer one
            trail.push_back("outer");
            QTimer::singleShot(0, [root] { root->findChild<QAbstractButton*>("checkSwitch")->click(); });
            inner = RunUserInterface();
            QuitUserInterface(5);
            trail.push_back("outer returns");
        } else {
            trail.push_back("inner");
            QuitUserInterface(1);
            trail.push_back("inner returns");
        }
    };
    QTimer::singleShot(0, [root] { root->findChild<QAbstractButton*>("button")->click(); });
    EXPECT_EQ(RunUserInterface(), 5);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(trail, (std::vector<std::string>{"outer", "inner", "inner returns", "outer returns"}));
}

TEST_F(RealMode, PopupsReturnWhatTheOperatorChose) {
    pressLater("OK");
    EXPECT_EQ(MessagePopup("Error", "Loading Pulse Panel"), 0);

    char buffer[8] = "stale";
    pressLater("OK", "12.5");
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 7), 0);
    EXPECT_STREQ(buffer, "12.5");

    pressLater("Cancel", "99");
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 7), 1);
    EXPECT_STREQ(buffer, "");

    pressLater("Off");
    EXPECT_EQ(GenericMessagePopup("Measurements On/Off", "Turn off?", "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0), 2);
    EXPECT_TRUE(tk_test::popups().empty()) << "real popups are not recorded";
}

// The real program's arrangement: its main on a thread of its own, this
// (the process's main) thread serving the windows through Qt's loop.
// Message, prompt and button popups open at their content's size, titled,
// centred over the panel the operator is looking at and inside it.
TEST_F(RealMode, PopupsAreSizedToTheirTextAndCentredOverThePanel) {
    int p = 0;
    QWidget* root = nullptr;
    ASSERT_NO_FATAL_FAILURE(showSample(p, root));
    root->setGeometry(100, 80, 900, 700);
    const QRect outer = root->frameGeometry();

    const std::string longText(400, 'x');
    std::vector<std::string> failures;
    // Looks at the dialog that is up, then presses `button` on it.
    auto checkLater = [&](const char* title, const QString& button) {
        QTimer::singleShot(0, [&, title, button] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top) {
                failures.push_back(std::string(title) + ": no dialog up");
                return;
            }
            const QRect r = top->frameGeometry();
            if (top->windowTitle().toStdString() != title) failures.push_back(std::string(title) + ": title");
            if (!outer.contains(r)) failures.push_back(std::string(title) + ": not inside the panel");
            if ((r.center() - outer.center()).manhattanLength() > 6)
                failures.push_back(std::string(title) + ": off the centre");
            if (r.width() >= 640 || r.height() >= 480) failures.push_back(std::string(title) + ": larger than needed");
            buttonNamed(top, button)->click();
        });
    };
    checkLater("Error", "OK");
    EXPECT_EQ(MessagePopup("Error", "Loading Pulse Panel"), 0);
    checkLater("Long", "OK");
    EXPECT_EQ(
        MessagePopup("Long",
                     (longText.substr(0, 60) + " " + longText.substr(0, 60) + " " + longText.substr(0, 60)).c_str()),
        0);
    // A title longer than the message: the dialog is wide enough for it.
    const char* longTitle = "Reconnect failed: the supply could not be reached again";
    QTimer::singleShot(0, [&] {
        QWidget* top = QApplication::activeModalWidget();
        QFont bold = top ? top->font() : QFont();
        bold.setBold(true);
        if (top && top->width() < QFontMetrics(bold).horizontalAdvance(longTitle) + 80)
            failures.push_back("long title: narrower than its title");
        if (top) buttonNamed(top, "OK")->click();
    });
    EXPECT_EQ(MessagePopup(longTitle, "Timed out."), 0);
    char buffer[128] = "";
    checkLater("Triggered Voltage", "Cancel");
    EXPECT_EQ(PromptPopup("Triggered Voltage", "Enter Voltage", buffer, 127), 1);
    checkLater("Measurements On/Off", "Off");
    EXPECT_EQ(GenericMessagePopup("Measurements On/Off", "Turning Off Measurements will disable display updates!", "On",
                                  "Off", nullptr, nullptr, 0, 0, 4, 0, 0),
              2);
    EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
    DiscardPanel(p);
}

TEST_F(RealMode, TkRunProgramRunsTheProgramOnItsOwnThreadAndReturnsItsCode) {
    static std::thread::id programThread, callbackThread;
    onCommit = [](int, int control) {
        callbackThread = std::this_thread::get_id();
        if (control == 6) QuitUserInterface(7);
    };
    // The operator: answer the program's popup, and once the program has put
    // its panel up, press its button.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&watcher] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (QAbstractButton* off = buttonNamed(modal, "Off")) off->click();
        if (QWidget* shown = shownSample()) {
            watcher.stop();
            shown->findChild<QAbstractButton*>("button")->click();
        }
    });
    watcher.start(0);
    char name[] = "program";
    char* argv[] = {name, nullptr};
    const int code = TkRunProgram(
        [](int, char* argv[]) {
            programThread = std::this_thread::get_id();
            if (!InitCVIRTEEx(0, argv, nullptr)) return -1;
            // A popup from the program's thread is shown, and waited for, on the window's.
            if (GenericMessagePopup("Measurements On/Off", "Turn off?", "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0) !=
                2)
                return -2;
            const int p = LoadPanel(0, TK_FIXTURE_DIR "/sample.uir", 1);
            if (p < 0 || DisplayPanel(p) != 0) return -1;
            const int loop = RunUserInterface();
            DiscardPanel(p);
            return loop;
        },
        1, argv);
    EXPECT_EQ(code, 7);
    EXPECT_NE(programThread, std::this_thread::get_id());
    EXPECT_EQ(callbackThread, programThread);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!InitCVIRTEEx(0, argv, nullptr)) return 1;
    return RUN_ALL_TESTS();
}

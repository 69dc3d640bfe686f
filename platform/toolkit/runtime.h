// The toolkit's process-wide state: loaded panels and their controls, the
// popup stack, running event loops, the timer gate and the scripted-mode
// queues. Only the window's thread touches it (program_thread.h), so no
// locking.
#ifndef DOVIRAZ_TOOLKIT_RUNTIME_H
#define DOVIRAZ_TOOLKIT_RUNTIME_H

#include "toolkit.h"
#include "toolkit_test.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;
class QTimer;

namespace tk {

enum class Kind {
    Numeric,
    Ring,
    TextBox,
    Button,
    Switch,
    Lamp,
    Timer,
    Decoration,
    StripChart
};
const char* kindName(Kind kind);

struct Control {
    int panel = 0;
    int id = 0;
    Kind kind = Kind::Decoration;
    QPointer<QWidget> widget;
    std::string callbackName;
    CtrlCallbackPtr callback = nullptr;

    // Numeric entries keep the exact value and limits the program set; the
    // widget only shows them rounded to its decimals.
    bool integer = false;
    double value = 0.0;  // also ring index, switch and lamp state
    double minimum = 0.0;
    double maximum = 0.0;
    bool arrows = true;

    std::string text;  // text boxes: exactly what was set or typed

    std::optional<int> faceColor, labelColor, onColor, textBgColor;
    QString fileStyle;  // the panel file's own style sheet, kept under ours
    bool dimmed = false;
    int tabPosition = 1;
    Qt::FocusPolicy filePolicy = Qt::NoFocus;

    TkInterruptPtr interrupt = nullptr;
    void* interruptData = nullptr;

    QTimer* timer = nullptr;
    double intervalSeconds = 1.0;
    bool running = false;
    bool inTick = false;
};

struct Panel {
    int handle = 0;
    std::string file;
    QPointer<QWidget> root;
    std::map<int, std::unique_ptr<Control>> controls;
    bool visible = false;
    bool everShown = false;     // first display centres the window; later ones keep where the operator put it
    int closeControl = 0;       // control committed by the window's close button
    bool escapeCloses = false;  // Escape commits closeControl though the panel is no popup
    int enterControl = 0;       // control committed by Enter: the panel's default button
};

struct ScriptFrame {
    bool quit = false;
    int code = 0;
};

struct Runtime {
    bool initialised = false;
    bool scripted = false;
    bool suspended = false;
    int dispatchDepth = 0;

    std::map<std::string, CtrlCallbackPtr> callbacks;
    std::map<int, std::unique_ptr<Panel>> panels;
    int nextHandle = 1;
    std::vector<int> popupStack;
    std::vector<int> displayOrder;  // top-level panels, most recently displayed last

    std::vector<QEventLoop*> loops;
    std::vector<ScriptFrame> scriptFrames;
    std::deque<std::function<void()>> loopScripts;
    std::deque<std::pair<std::string, bool>> promptAnswers;
    std::deque<int> buttonAnswers;
    std::vector<tk_test::Popup> popups;
    std::vector<int> closeComCalls;
};

Runtime& rt();
Panel* findPanel(int handle);
Control* findControl(int panel, int id);

// Whether an operator could commit this control now: usable, and on the top
// popup if any popup is up.
bool reachable(const Control& control);
// The operator committed a control: its interrupt runs, then EVENT_COMMIT
// goes to the callback (queued for the program's thread when there is one);
// false when refused.
bool deliverCommit(int panel, int id);
// The timer ticked: EVENT_TIMER_TICK goes to its callback if the timer runs,
// ticks are not suspended and the program is idle.
bool deliverTick(int panel, int id);

struct ProgramEvent;
// Around a callback on the program's thread: checks again that the event may
// still be delivered (a popup may have come up meanwhile), puts the
// operator's value back, and returns the callback (null: not delivered).
CtrlCallbackPtr beginDelivery(const ProgramEvent& event);
void endDelivery(const ProgramEvent& event);

// Removes a panel; its widgets go once no callback is on the stack.
void discardPanel(int handle);
// Deletes widgets whose deletion had to wait for the callbacks to return.
void flushDeferredDeletes();

// The window a dialog should appear over: top popup, else the last
// displayed panel; null when none is visible.
QWidget* dialogAnchor();
void placeOver(QWidget* dialog, QWidget* anchor);

void warn(const std::string& line);

// Puts the chart's drawing into a freshly loaded strip-chart control.
void bindStripChart(Control& control);

}  // namespace tk

#endif

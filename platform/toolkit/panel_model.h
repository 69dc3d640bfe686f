// The panel and control model: loaded panels and their controls, the popup
// stack and the timer gate. Only the window's thread touches it
// (program_thread.h), so no locking.
#ifndef DOVIRAZ_TOOLKIT_PANEL_MODEL_H
#define DOVIRAZ_TOOLKIT_PANEL_MODEL_H

#include "toolkit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct Runtime {
    bool initialised = false;
    bool suspended = false;
    int dispatchDepth = 0;

    std::map<std::string, CtrlCallbackPtr> callbacks;
    std::map<int, std::unique_ptr<Panel>> panels;
    int nextHandle = 1;
    std::vector<int> popupStack;
    std::vector<int> displayOrder;  // top-level panels, most recently displayed last
    std::vector<int> closeComCalls;
};

Runtime& rt();
Panel* findPanel(int handle);
Control* findControl(int panel, int id);
// The control a control function acts on, or the error it reports when the
// runtime, the panel or the control is missing.
int reachControl(int panel, int id, Control*& out);

// Removes a panel; its widgets go once no callback is on the stack.
void discardPanel(int handle);
// Deletes widgets whose deletion had to wait for the callbacks to return.
void flushDeferredDeletes();

// One line on standard error, at once.
void warn(const std::string& line);

}  // namespace tk

#endif

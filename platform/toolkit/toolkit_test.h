// Test hooks of the panel toolkit: drive panels as an operator would, headless
// and deterministic. Only tests include this header.
#ifndef DOVIRAZ_TOOLKIT_TEST_H
#define DOVIRAZ_TOOLKIT_TEST_H

#include <functional>
#include <string>
#include <vector>

namespace tk_test {

// Puts the toolkit into scripted mode: popups never block, they take the
// next queued answer (and record what they showed); RunUserInterface runs the
// queued loop scripts instead of waiting for real events. Call before
// InitCVIRTEEx or right after. Tests run with QT_QPA_PLATFORM=offscreen.
void enableScriptedMode();
// Clears queued answers, loop scripts, the popup record, CloseCom calls, and
// lifts the timer suspension. Panels stay loaded; call discardAllPanels too
// for a clean slate.
void reset();
void discardAllPanels();

// Operator actions. Each returns false when the control does not exist, is
// greyed out, or (for commits) is not reachable because another modal popup
// is on top. A commit sets the value first (where one is given) and then
// delivers EVENT_COMMIT to the control's callback.
bool commit(int panel, int control);
bool commit(int panel, int control, double value);
bool commit(int panel, int control, int value);
bool commit(int panel, int control, const std::string& text);
// Delivers one EVENT_TIMER_TICK to a timer control's callback as the timer
// would: only when the timer is running and callbacks are not suspended.
// Returns whether the tick was delivered.
bool fireTick(int panel, int timerControl);

// The program on a thread of its own, as TkRunProgram runs it, with this
// thread as the window's. The operator actions above then return once the
// program has handled them and is idle again (or has ended), serving its
// toolkit calls meanwhile, so tests stay deterministic. Returns once the
// program is idle in an event loop or has ended.
void startProgram(std::function<int()> main);
bool programIdle();      // waiting in an event loop, nothing queued
bool programFinished();  // its main has returned
int programExitCode();
// Every event loop of the program returns -1, now and later; waits for the
// program to end. For a run a test leaves open.
void stopProgram();
// Serves the program until it is idle or has ended.
void waitForProgram();
// Runs `work` on the program's thread, between two events, and waits for it
// (a test's instrument calls belong there).
void runOnProgram(std::function<void()> work);
// Operator actions that return at once, while the program may be busy: the
// commit is queued; the tick is dropped (false) unless the program is idle.
bool commitNoWait(int panel, int control);
bool commitNoWait(int panel, int control, double value);
bool fireTickNoWait(int panel, int timerControl);
// Toolkit calls the program's thread has handed to the window's so far.
unsigned long handOvers();
// Serves the program's toolkit calls until `until` holds (asked whenever the
// program's state changes, and at least every 20 ms).
void serveUntil(const std::function<bool()>& until);
// The program is inside a callback and not in a toolkit call: it waits on
// something else (an instrument).
bool programWaiting();
// Brings the waiting indicator up to date as the window does once the delay
// has passed (scripted mode has no clock).
void refreshWaitIndicator();
// Whether the control's widget is greyed on screen now (its own dimmed
// setting, or a wait that greys it).
bool shownGreyed(int panel, int control);

// Scripted popup answers, consumed in order by the next popups.
// PromptPopup; FileSelectPopup takes the same answers (the path; ok false
// for a cancelled dialog) and is recorded with kind "file".
void answerPrompt(const std::string& text, bool ok = true);
void answerButton(int button);  // GenericMessagePopup
// MessagePopup needs no answer; it is dismissed at once.

struct Popup {
    std::string kind;  // "message", "prompt", "generic", "file"
    std::string title;
    std::string text;
    std::string directory;  // a file popup's starting folder as the program gave it
};
const std::vector<Popup>& popups();
// The operator presses Escape or Return ("Escape", "Return") in the panel's
// window, at its focused control if any, or at `control` (which takes the
// focus first) when one is given; returns once the program has handled what
// the key started. False without such a panel, control or key.
bool pressKey(int panel, const std::string& key, int control = 0);
void clearPopups();

// RunUserInterface runs the next queued script (in order); when the script
// returns without QuitUserInterface having been called, RunUserInterface
// returns -1 instead of waiting.
void queueLoopScript(std::function<void()> script);

// State read-back.
bool timersSuspended();
int topPopup();  // handle of the top modal popup, 0 if none
bool isPanelVisible(int panel);
std::vector<int> closeComCalls();
std::string callbackName(int panel, int control);
// What the panel file made of a control: "numeric", "ring", "textbox",
// "button", "switch", "lamp", "timer", "decoration"; "" if there is none.
std::string controlKind(int panel, int control);
// The type its value has: "double", "int" or "text"; "" if it holds none.
std::string valueType(int panel, int control);
// Where a panel's window is, frame included, in screen pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
Rect panelRect(int panel);
// The smallest size the panel's contents can be laid out in (frame not
// included); 0 x 0 without such a panel.
Rect panelMinimumSize(int panel);
// Resizes the panel's contents (frame not included) and lays them out now.
bool resizePanel(int panel, int width, int height);
// Where a control sits inside its panel's contents, in panel pixels; an
// empty rectangle for a control that is not shown.
Rect controlRect(int panel, int control);
// Every control id of a panel, in ascending order.
std::vector<int> controlIds(int panel);
// The names of the widgets Tab takes the focus to, in order, starting from
// the panel's first.
std::vector<std::string> tabChain(int panel);
// The tooltip a control shows now: for a text box too narrow for its text,
// the whole text.
std::string toolTip(int panel, int control);
// Rests the pointer on the control, so that its tooltip comes up. For
// screenshots under a real display.
bool showToolTip(int panel, int control);
// Renders a panel (and any popup over it) into a PNG file. For screenshots.
bool grabPanel(int panel, const std::string& pngPath);
// The screen around a panel and whatever windows are up over it, window
// manager frames included, after letting the window system settle for
// `settleMs`. For screenshots under a real display, never in tests.
bool grabScreen(int panel, const std::string& pngPath, int settleMs);
// Once the next modal dialog has been up for `settleMs`, grabs the screen as
// grabScreen does and presses the dialog's button labelled `button`. Needs
// leaveScriptedMode, so that the dialog is really shown.
void grabNextDialog(int panel, const std::string& pngPath, const std::string& button, int settleMs);

// Measurement, not for tests: the window's thread serving the program through
// Qt's real event loop with real timers. leaveScriptedMode is for good.
void leaveScriptedMode();
struct Responsiveness {
    std::vector<double> inputMs;    // an event posted to the window, until handled
    std::vector<double> repaintMs;  // a repaint of `panel` asked for, until painted
};
// Runs for `ms` while another thread probes the window every `probeMs`.
Responsiveness runWindowFor(int panel, int ms, int probeMs);
// Runs until `until` holds (checked every millisecond) or `maxMs` passed;
// returns the milliseconds it took, or -1.
double runWindowUntil(const std::function<bool()>& until, int maxMs);

}  // namespace tk_test

#endif

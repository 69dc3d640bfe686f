/* The panel toolkit: panels loaded from panel files, control values and
 * attributes, popups, timer controls, the event loop.
 *
 * The application and the driver see only this header; the implementation
 * is the project's only Qt code.
 *
 * Threads: a program started with TkRunProgram runs on a thread of its own,
 * the program's: its start-up, every callback (one at a time, in the order
 * the events happened) and whatever they call. Every function below may be
 * called there; the toolkit carries it out on the window's thread, which
 * only paints and takes input and so never waits on an instrument. Without
 * TkRunProgram everything runs on the calling thread. */
#ifndef DOVIRAZ_TOOLKIT_H
#define DOVIRAZ_TOOLKIT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TK_API __attribute__((visibility("default")))
#else
#define TK_API
#endif

/* Events delivered to callbacks: controls get commits, timers get ticks. */
#define EVENT_COMMIT 1
#define EVENT_TIMER_TICK 15

/* Control attributes (colours are 0xRRGGBB). */
#define ATTR_DIMMED 500             /* int: 1 greyed out, 0 usable */
#define ATTR_CTRL_TAB_POSITION 550  /* int: 0 takes the control out of the tab order */
#define ATTR_LABEL_COLOR 640        /* colour of the label text */
#define ATTR_LABEL_TEXT 600         /* text: a button's own text */
#define ATTR_MAX_VALUE 730          /* double: upper limit of a numeric control */
#define ATTR_MIN_VALUE 731          /* double: lower limit of a numeric control */
#define ATTR_CMD_BUTTON_COLOR 880   /* colour of a button's face */
#define ATTR_SWITCH_ON_COLOR 904    /* colour of a switch in its on position */
#define ATTR_ON_COLOR 920           /* colour of a lit lamp / switch on */
#define ATTR_TEXT_BGCOLOR 980       /* background of a choice control's text */
#define ATTR_SHOW_INCDEC_ARROWS 985 /* int: 0 hides a numeric entry's arrows */
#define ATTR_INTERVAL 1270          /* double: timer interval in seconds */
#define ATTR_ENABLED 1271           /* int: timer running 1, stopped 0 */

#define VAL_BLACK 0x000000
#define VAL_WHITE 0xFFFFFF
#define VAL_RED 0xFF0000
#define VAL_GREEN 0x00FF00
#define VAL_BLUE 0x0000FF

/* Callback of a control or timer: (panel, control id, event, callback data,
 * event data 1, event data 2). Returns 0, or -1 after a failed panel load. */
typedef int (*CtrlCallbackPtr)(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

/* Callbacks are bound to controls by the name the panel file gives. The
 * application registers every name it implements before loading panels;
 * a panel that names a callback not registered fails to load. */
typedef struct TkCallbackEntry {
    const char* name;
    CtrlCallbackPtr function;
} TkCallbackEntry;
TK_API int RegisterCallbacks(const TkCallbackEntry* table, int count);

/* Runs `programMain` on the program's thread while the calling thread (the
 * process's main thread) serves the windows; returns what it returned. */
TK_API int TkRunProgram(int (*programMain)(int argc, char* argv[]), int argc, char* argv[]);

/* Start-up: creates the user-interface run time. 0 on failure, 1 on success. */
TK_API int InitCVIRTEEx(int hInstance, char* argv[], void* reserved);

/* Loads panel `panelId` of a panel file as a top-level panel. The file is
 * looked up as given (relative to the working directory), then in the
 * folder `panels/` of the working directory, then in $DOVIRAZ_PANELS, then
 * next to the program and in the installed share folder (see
 * TkPanelSearchPath). Returns a handle > 0, or a negative code with a
 * message on standard error. */
TK_API int LoadPanel(int parentPanel, const char* fileName, int panelId);
/* Id of the control a loaded panel binds to the callback `callbackName` (the
 * lowest, if several are), so that the program can tell whether a panel
 * file has a control it cannot do without. TK_ERR_BAD_CONTROL if none. */
TK_API int TkCtrlWithCallback(int panel, const char* callbackName);
TK_API int DiscardPanel(int panel);
TK_API int DisplayPanel(int panel);
TK_API int HidePanel(int panel);
/* Shows a panel modally and returns at once; until RemovePopup only its
 * controls get commit events; timers keep ticking unless suspended. */
TK_API int InstallPopup(int panel);
/* Removes the top modal popup (all of them when `removeAll` is non-zero). */
TK_API int RemovePopup(int removeAll);

/* Dispatches events until QuitUserInterface is called; returns its code. */
TK_API int RunUserInterface(void);
TK_API int QuitUserInterface(int returnCode);

/* Values: numeric entries hold doubles or integers, rings and switches
 * integers, text boxes text. Conversions between numeric types are done. */
TK_API int GetCtrlValDouble(int panel, int control, double* value);
TK_API int GetCtrlValInt(int panel, int control, int* value);
TK_API int GetCtrlValShort(int panel, int control, short* value);
TK_API int GetCtrlValUShort(int panel, int control, unsigned short* value);
/* Text of a text control into `buffer` (at most `size` bytes with NUL). */
TK_API int GetCtrlValText(int panel, int control, char* buffer, int size);
TK_API int SetCtrlValDouble(int panel, int control, double value);
TK_API int SetCtrlValInt(int panel, int control, int value);
TK_API int SetCtrlValText(int panel, int control, const char* text);

TK_API int ResetTextBox(int panel, int control, const char* text);

/* Updates in one go. On the program's thread (TkRunProgram), between
 * TkBeginUpdates and TkEndUpdates the writes of values (SetCtrlVal*,
 * ResetTextBox), of attributes (SetCtrlAttribute*) and strip-chart points
 * need no answer: each returns 0 at
 * once and is carried out on the window's thread later, with the rest, in
 * the order made, ahead of any call the window carries out after it (so a
 * read sees every write made before it). TkEndUpdates hands them over and
 * returns without waiting for the window. A collected write that fails
 * there (no such control, the wrong kind) is reported on standard error:
 * the call that made it has returned. Pairs nest; the outermost end sends.
 * Without a program thread the writes run at once and return their own
 * results, as always. For a burst of updates, such as one tick's readouts:
 * one hand-over to the window instead of one wait per write. Writes wait
 * for the end, so an instrument exchange between them delays the earlier
 * ones on screen. */
TK_API int TkBeginUpdates(void);
TK_API int TkEndUpdates(void);
/* Copies line `line` of a text box into `buffer` (80 characters with NUL). */
TK_API int GetTextBoxLine(int panel, int control, int line, char* buffer);

TK_API int SetCtrlAttributeInt(int panel, int control, int attribute, int value);
TK_API int SetCtrlAttributeDouble(int panel, int control, int attribute, double value);
TK_API int GetCtrlAttributeInt(int panel, int control, int attribute, int* value);
TK_API int GetCtrlAttributeDouble(int panel, int control, int attribute, double* value);
/* Text attributes (ATTR_LABEL_TEXT of a button); the read fails with
 * TK_ERR_BAD_VALUE when the text and its NUL do not fit `size`. */
TK_API int SetCtrlAttributeText(int panel, int control, int attribute, const char* value);
TK_API int GetCtrlAttributeText(int panel, int control, int attribute, char* value, int size);

/* Popups. Outside a running user interface (no InitCVIRTEEx), MessagePopup
 * writes title and text to standard error and returns. */
TK_API int MessagePopup(const char* title, const char* message);
/* Leaves at most `maxLength` typed characters (and a NUL) in `buffer`.
 * Returns 0 for OK, 1 for cancel (buffer then empty). */
TK_API int PromptPopup(const char* title, const char* message, char* buffer, int maxLength);
/* Returns the number of the pressed button (1, 2 or 3). */
TK_API int GenericMessagePopup(const char* title, const char* message, const char* button1, const char* button2,
                               const char* button3, char* responseBuffer, int maxResponseLength, int buttonAlignment,
                               int activeControl, int enterButton, int escapeButton);

/* Runs on the window's thread the moment the operator commits the control,
 * even while the program is busy, before the commit is queued for the
 * program's callback as usual. For ending a wait the program is stuck in
 * (an instrument exchange); it must only signal: no toolkit calls. */
typedef void (*TkInterruptPtr)(void* data);
TK_API int SetCtrlInterrupt(int panel, int control, TkInterruptPtr interrupt, void* data);

/* While a callback has waited outside the toolkit (on an instrument) for
 * more than `delaySeconds`, text box `control` shows `text` followed by the
 * seconds waited ("... 3 s") and the cursor is busy; otherwise the box is
 * empty. The window keeps it up to date by itself. */
TK_API int SetWaitIndicator(int panel, int control, const char* text, double delaySeconds);
/* The waits go on a wait that began `secondsAgo` before now (when the
 * instrument last answered), so the count says how long it has been silent,
 * not how long the latest retry took. A negative value lets each wait count
 * from its own start again. */
TK_API int SetWaitIndicatorOrigin(double secondsAgo);
/* While the wait indicator shows, these controls of `panel` are greyed too
 * (what they show is not current while the program waits); when the wait
 * ends each is as dimmed as the program last set it. A count of 0 clears
 * the list. At most 16 controls. */
TK_API int SetWaitDimmedControls(int panel, const int* controls, int count);

/* Timer gate: not counted, one resume lifts every suspend. Timer ticks reach
 * the program only while it is idle: a tick that finds it busy is dropped. */
TK_API int SuspendTimerCallbacks(void);
TK_API int ResumeTimerCallbacks(void);

/* Writes the folders LoadPanel searches for a relative file name, in order,
 * one per line, into `buffer` (at most `size` bytes with NUL; truncated
 * safely). Returns the length of the whole list, so a result >= size means
 * the list was cut; negative for a bad argument. */
TK_API int TkPanelSearchPath(char* buffer, int size);

/* Negative results of the toolkit's functions. */
#define TK_ERR_NO_RUNTIME -1     /* InitCVIRTEEx has not run */
#define TK_ERR_BAD_PANEL -2      /* no such panel handle */
#define TK_ERR_BAD_CONTROL -3    /* no such control on the panel */
#define TK_ERR_WRONG_KIND -4     /* operation or attribute not valid for the control's kind */
#define TK_ERR_BAD_ATTRIBUTE -5  /* unknown attribute */
#define TK_ERR_BAD_VALUE -6      /* value out of range or not a number */
#define TK_ERR_BAD_ARGUMENT -7   /* null pointer, bad size, unsupported argument */
#define TK_ERR_FILE_NOT_FOUND -8 /* panel file not found on the search path */
#define TK_ERR_BAD_FILE -9       /* panel file unreadable, malformed or inconsistent */
#define TK_ERR_NOT_RUNNING -10   /* QuitUserInterface outside RunUserInterface */

/* Serial library: closes a port the program opened by number. The program
 * opens none of its own, so this only records the call (see the test hooks). */
TK_API int CloseCom(int portNumber);

#ifdef __cplusplus
}

/* Typed forms, so that application code reads GetCtrlVal(panel, id, &value). */
inline int GetCtrlVal(int p, int c, double* v) { return GetCtrlValDouble(p, c, v); }
inline int GetCtrlVal(int p, int c, int* v) { return GetCtrlValInt(p, c, v); }
inline int GetCtrlVal(int p, int c, short* v) { return GetCtrlValShort(p, c, v); }
inline int GetCtrlVal(int p, int c, unsigned short* v) { return GetCtrlValUShort(p, c, v); }
inline int SetCtrlVal(int p, int c, double v) { return SetCtrlValDouble(p, c, v); }
inline int SetCtrlVal(int p, int c, int v) { return SetCtrlValInt(p, c, v); }
inline int SetCtrlVal(int p, int c, short v) { return SetCtrlValInt(p, c, v); }
inline int SetCtrlVal(int p, int c, unsigned short v) { return SetCtrlValInt(p, c, v); }
inline int SetCtrlVal(int p, int c, const char* v) { return SetCtrlValText(p, c, v); }
inline int SetCtrlAttribute(int p, int c, int a, int v) { return SetCtrlAttributeInt(p, c, a, v); }
inline int SetCtrlAttribute(int p, int c, int a, double v) { return SetCtrlAttributeDouble(p, c, a, v); }
inline int SetCtrlAttribute(int p, int c, int a, const char* v) { return SetCtrlAttributeText(p, c, a, v); }
inline int GetCtrlAttribute(int p, int c, int a, int* v) { return GetCtrlAttributeInt(p, c, a, v); }
inline int GetCtrlAttribute(int p, int c, int a, double* v) { return GetCtrlAttributeDouble(p, c, a, v); }
#endif

#endif

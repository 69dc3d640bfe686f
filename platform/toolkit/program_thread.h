// Two threads: the window's (Qt's: widgets, input, painting) and the
// program's (start-up, every callback, every instrument exchange). A toolkit
// function called on the program's thread is carried out on the window's,
// and the window's events reach the program's thread one at a time, in the
// order they happened, so the program reads as a single-threaded one while
// the window never waits on an instrument.
//
// Without a program thread (tools, the toolkit's single-thread tests)
// everything runs on the one calling thread, as it always did.
#ifndef DOVIRAZ_TOOLKIT_PROGRAM_THREAD_H
#define DOVIRAZ_TOOLKIT_PROGRAM_THREAD_H

#include "toolkit.h"

#include <functional>
#include <optional>
#include <string>

namespace tk {

// One event for the program. A commit carries the value the operator left
// in the control: the program may write that control before the event
// reaches it (a reading refresh), and the operator's figure must still win.
struct ProgramEvent {
    int event = 0;  // EVENT_COMMIT or EVENT_TIMER_TICK; 0 for a task
    int panel = 0;
    int control = 0;
    std::optional<double> number;
    std::optional<std::string> text;
    std::function<void()> task;  // tests: work to run on the program's thread
    // A tick the window began delivering as it queued it (the program was
    // idle, so nothing could change before it is taken): its callback.
    CtrlCallbackPtr begun = nullptr;
};

// A program thread has been started and not yet joined.
bool programThreadRunning();
// Runs `work` on the window's thread and returns its result: at once when
// called there (or when there is no program thread), else handed over and
// waited for.
int onWindow(const std::function<int()>& work);
// A write that needs no answer (a value, a text, a point): on the program's
// thread inside beginUpdates/endUpdates it is collected, and 0 returned, to
// be carried out with the others in one hand-over, in order, at endUpdates
// or first thing in the next onWindow (so that a read sees every write
// before it); a collected write that fails then says so on standard error.
// Otherwise as onWindow.
int onWindowWrite(std::function<int()> work);
// Hands `work` (with whatever was collected before it) to the window's
// thread and goes on without waiting; at once on the window's thread. A
// later onWindow call's work runs after it.
void postToWindow(std::function<int()> work);
// Collecting writes, per thread; pairs nest. The outermost endUpdates hands
// what was collected over without waiting.
void beginUpdates();
void endUpdates();

// Window side.
// Queues an event; a tick (`onlyIfIdle`) is queued only when the program is
// waiting for events with none queued, else dropped, and its delivery
// begins here (one hand-over less for the program). False when dropped or
// when the program has ended.
bool postToProgram(ProgramEvent event, bool onlyIfIdle);
// Starts `main` on the program's thread; the calling thread becomes the
// window's. Returns at once.
void startProgram(std::function<int()> main);
// Serves the program's toolkit calls until `until` holds (asked after every
// change of the program's state).
void serveWindow(const std::function<bool()>& until);
// Serves whatever the program has handed over, without waiting.
void drainWindowJobs();
// Whether the program is inside a toolkit call: handed over, or being served.
bool programInToolkit();
// Jobs handed over from now on also wake Qt's event loop, or (off) only
// the serving loop that tests and start-up wait in.
void setWindowServesQtLoop(bool on);
bool programIdle();  // in an event loop, nothing queued
// Jobs handed to the window's thread so far (tests of the batching).
unsigned long handOverCount();
bool programFinished();  // its main has returned
int programExitCode();
// Every event loop of the program returns -1, now and later (tests ending a
// run the program left open); waits for the program to end and joins it.
void stopProgram();
// Joins a program thread whose main has returned.
void joinProgram();

// Ends the Qt loop TkRunProgram serves the program through.
void endWindowLoop();

// Program side.
int runProgramLoop();
int quitProgramLoop(int code);

}  // namespace tk

#endif

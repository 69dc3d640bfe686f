// Run time start, callback registry, the event loop and the timer gate.
#include "panel_model.h"
#include "program_thread.h"
#include "ui_backend.h"

#include <QApplication>
#include <QEventLoop>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tk;

namespace {

// QApplication keeps references to argc and argv for its whole life.
int appArgc = 0;
std::vector<std::string> appArgStrings;
std::vector<char*> appArgv;

// Set once the run time exists: the window's thread may then serve the
// program through Qt's loop.
std::atomic<bool> runTimeReady{false};
QEventLoop* windowLoop = nullptr;

bool displayAvailable(char* argv[]) {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return true;
    for (int i = 0; argv && argv[i]; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return false;
}

int initRunTime(char* argv[]) {
    if (rt().initialised) return 1;
    if (!QApplication::instance()) {
        // Without a display Qt aborts the process; report a failed start instead.
        if (!displayAvailable(argv)) {
            warn("InitCVIRTEEx: no display (set DISPLAY, or QT_QPA_PLATFORM=offscreen to run without one)");
            return 0;
        }
        for (int i = 0; argv && argv[i]; ++i) appArgStrings.emplace_back(argv[i]);
        if (appArgStrings.empty()) appArgStrings.emplace_back("doviraz");
        for (std::string& arg : appArgStrings) appArgv.push_back(arg.data());
        appArgv.push_back(nullptr);
        appArgc = static_cast<int>(appArgStrings.size());
        auto* app = new QApplication(appArgc, appArgv.data());
        // Hiding the last popup must not end the program's loops.
        app->setQuitOnLastWindowClosed(false);
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        warn("InitCVIRTEEx: another non-widget application object exists");
        return 0;
    }
    rt().initialised = true;
    runTimeReady.store(true);
    return 1;
}

int registerCallbacks(const TkCallbackEntry* table, int count) {
    if (count < 0 || (count > 0 && !table)) return TK_ERR_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i)
        if (!table[i].name || !*table[i].name || !table[i].function) return TK_ERR_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i) rt().callbacks[table[i].name] = table[i].function;
    return 0;
}

}  // namespace

namespace tk {

// The program ended while the window served it through Qt's loop.
void endWindowLoop() {
    if (windowLoop) windowLoop->exit(0);
}

}  // namespace tk

extern "C" {

int InitCVIRTEEx(int, char* argv[], void*) {
    // Qt's application object belongs to the window's thread.
    return onWindow([argv] { return initRunTime(argv); });
}

int RegisterCallbacks(const TkCallbackEntry* table, int count) {
    return onWindow([table, count] { return registerCallbacks(table, count); });
}

int RunUserInterface(void) {
    if (programThreadRunning()) {
        if (!onWindow([] { return rt().initialised ? 1 : 0; })) return TK_ERR_NO_RUNTIME;
        return runProgramLoop();
    }
    if (!rt().initialised) return TK_ERR_NO_RUNTIME;
    return uiBackend().runLoop();
}

int QuitUserInterface(int returnCode) {
    if (programThreadRunning()) return quitProgramLoop(returnCode);
    return uiBackend().quitLoop(returnCode);
}

int SuspendTimerCallbacks(void) {
    return onWindow([] {
        rt().suspended = true;
        return 0;
    });
}

int ResumeTimerCallbacks(void) {
    return onWindow([] {
        rt().suspended = false;
        return 0;
    });
}

int CloseCom(int portNumber) {
    return onWindow([portNumber] {
        rt().closeComCalls.push_back(portNumber);
        return 0;
    });
}

int TkRunProgram(int (*programMain)(int, char*[]), int argc, char* argv[]) {
    if (!programMain) return TK_ERR_BAD_ARGUMENT;
    startProgram([programMain, argc, argv] { return programMain(argc, argv); });
    // Until the program has created the run time there is no Qt loop to
    // serve through; a program that ends first (--help) never needs one.
    serveWindow([] { return programFinished() || runTimeReady.load(); });
    if (!programFinished()) {
        QEventLoop loop;
        windowLoop = &loop;
        setWindowServesQtLoop(true);
        if (!programFinished()) loop.exec();
        setWindowServesQtLoop(false);
        windowLoop = nullptr;
    }
    joinProgram();
    return programExitCode();
}

}  // extern "C"

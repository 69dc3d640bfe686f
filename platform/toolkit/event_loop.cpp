// Run time start, callback registry, the event loop and the timer gate.
#include "runtime.h"

#include <QApplication>
#include <QEventLoop>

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

bool displayAvailable(char* argv[]) {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return true;
    for (int i = 0; argv && argv[i]; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return false;
}

}  // namespace

extern "C" {

int InitCVIRTEEx(int, char* argv[], void*) {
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
    return 1;
}

int RegisterCallbacks(const TkCallbackEntry* table, int count) {
    if (count < 0 || (count > 0 && !table)) return TK_ERR_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i)
        if (!table[i].name || !*table[i].name || !table[i].function) return TK_ERR_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i) rt().callbacks[table[i].name] = table[i].function;
    return 0;
}

int RunUserInterface(void) {
    if (!rt().initialised) return TK_ERR_NO_RUNTIME;
    if (rt().scripted) {
        if (rt().loopScripts.empty()) {
            warn("RunUserInterface: scripted mode and no loop script queued; returning -1");
            return -1;
        }
        std::function<void()> script = std::move(rt().loopScripts.front());
        rt().loopScripts.pop_front();
        rt().scriptFrames.push_back({});
        script();
        const ScriptFrame frame = rt().scriptFrames.back();
        rt().scriptFrames.pop_back();
        flushDeferredDeletes();
        return frame.quit ? frame.code : -1;
    }
    QEventLoop loop;
    rt().loops.push_back(&loop);
    const int code = loop.exec();
    rt().loops.pop_back();
    return code;
}

int QuitUserInterface(int returnCode) {
    if (rt().scripted) {
        if (rt().scriptFrames.empty()) return TK_ERR_NOT_RUNNING;
        rt().scriptFrames.back() = {true, returnCode};
        return 0;
    }
    if (rt().loops.empty()) return TK_ERR_NOT_RUNNING;
    // The loop returns once control is back in it, i.e. after the calling
    // callback has returned.
    rt().loops.back()->exit(returnCode);
    return 0;
}

int SuspendTimerCallbacks(void) {
    rt().suspended = true;
    return 0;
}

int ResumeTimerCallbacks(void) {
    rt().suspended = false;
    return 0;
}

int CloseCom(int portNumber) {
    rt().closeComCalls.push_back(portNumber);
    return 0;
}

}  // extern "C"

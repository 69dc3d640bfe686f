// What the toolkit asks of the world beyond its panels: popups the operator
// answers, the event loop a single-threaded program waits in, and whether
// timers and the waiting indicator's delay run on a real clock. Two
// implementations: Qt's dialogs and loop (qt_backend.cpp), and a
// deterministic one that tests answer (scripted_backend.cpp). One is chosen
// at start-up, before the program runs.
#ifndef DOVIRAZ_TOOLKIT_UI_BACKEND_H
#define DOVIRAZ_TOOLKIT_UI_BACKEND_H

#include <optional>
#include <string>
#include <vector>

namespace tk {

struct FileRequest {
    std::string title;
    std::string directory;  // as the program gave it; empty: the working folder
    std::string fileSpec;   // file name proposed
    std::string types;      // "*.csv;*.txt"
    bool save = false;
};

class UiBackend {
public:
    virtual ~UiBackend() = default;

    // Timers fire and the waiting indicator counts on their own.
    virtual bool clockRuns() const = 0;

    // RunUserInterface and QuitUserInterface without a program thread.
    virtual int runLoop() = 0;
    virtual int quitLoop(int returnCode) = 0;

    virtual void message(const std::string& title, const std::string& text) = 0;
    // The text entered; nothing when the operator cancelled.
    virtual std::optional<std::string> prompt(const std::string& title, const std::string& text, int maxLength) = 0;
    // The button pressed, from 1.
    virtual int chooseButton(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                             int enterButton, int escapeButton) = 0;
    // The absolute path chosen; empty when none was.
    virtual std::string choosePath(const FileRequest& request) = 0;
};

UiBackend& uiBackend();
// Replaces the back end; the timers of loaded panels follow the new clock.
void useUiBackend(UiBackend& backend);
UiBackend& qtBackend();

}  // namespace tk

#endif

// The scripted back end tests run the toolkit with: popups never block, they
// are recorded and take the next queued answer; RunUserInterface runs the
// next queued loop script instead of waiting for events; no timer fires and
// the waiting indicator has no clock (tests fire ticks and refresh it).
#include "file_popup.h"
#include "panel_model.h"
#include "program_thread.h"
#include "toolkit_test.h"
#include "ui_backend.h"

#include <QFileInfo>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace tk {

namespace {

// One running loop's result. The defaults mean "not asked to quit", so a script that ends without
// calling quitLoop makes runLoop return -1.
struct ScriptFrame {
    bool quit = false;
    int code = 0;
};

class ScriptedBackend final : public UiBackend {
public:
    // A stack, one entry per runLoop in progress. A script that runs the user interface again
    // pushes another, and quitLoop always acts on the innermost.
    std::vector<ScriptFrame> frames;
    std::deque<std::function<void()>> loopScripts;
    // The text and whether the prompt was accepted; with false the text is dropped and the prompt
    // returns nullopt.
    std::deque<std::pair<std::string, bool>> promptAnswers;
    std::deque<int> buttonAnswers;
    std::deque<std::string> fileAnswers;
    std::vector<tk_test::Popup> popups;

    bool clockRuns() const override { return false; }

    int runLoop() override {
        if (loopScripts.empty()) {
            warn("RunUserInterface: scripted mode and no loop script queued; returning -1");
            return -1;
        }
        // Taken off the queue before it runs, so that a nested runLoop gets the next script and a
        // reset() from inside the script does not destroy the function being executed.
        std::function<void()> script = std::move(loopScripts.front());
        loopScripts.pop_front();
        frames.push_back({});
        script();
        // Looked up again after the script, not held as a reference across it, because a nested
        // loop's push_back may move the vector's storage.
        const ScriptFrame frame = frames.back();
        frames.pop_back();
        flushDeferredDeletes();
        return frame.quit ? frame.code : -1;
    }

    int quitLoop(int returnCode) override {
        if (frames.empty()) return TK_ERR_NOT_RUNNING;
        // Only noted here: the script carries on to its end before runLoop returns. Quitting with
        // 5 and then 7 returns 7.
        frames.back() = {true, returnCode};
        return 0;
    }

    void message(const std::string& title, const std::string& text) override {
        popups.push_back({"message", title, text, ""});
    }

    std::optional<std::string> prompt(const std::string& title, const std::string& text, int) override {
        // Recorded before the queue is looked at, so a popup without a queued answer still appears
        // in the list.
        popups.push_back({"prompt", title, text, ""});
        if (promptAnswers.empty()) {
            warn("PromptPopup: no scripted answer queued for \"" + title + "\"; answering \"\"");
            return std::string();
        }
        // The binding holds a new pair moved out of the queue, so it outlives the pop_front below.
        auto [answer, ok] = std::move(promptAnswers.front());
        promptAnswers.pop_front();
        if (!ok) return std::nullopt;
        return answer;
    }

    int chooseButton(const std::string& title, const std::string& text, const std::vector<std::string>&, int,
                     int) override {
        popups.push_back({"generic", title, text, ""});
        if (buttonAnswers.empty()) {
            warn("GenericMessagePopup: no scripted answer queued for \"" + title + "\"; answering button 1");
            return 1;
        }
        const int answer = buttonAnswers.front();
        buttonAnswers.pop_front();
        return answer;
    }

    std::string choosePath(const FileRequest& request) override {
        // The file pattern goes where other popups keep their text, and only this kind fills the
        // fourth field.
        popups.push_back({"file", request.title, request.fileSpec, request.directory});
        if (fileAnswers.empty()) {
            warn("FileSelectPopup: no scripted answer queued for \"" + request.title + "\"; cancelling");
            return {};
        }
        std::string answer = std::move(fileAnswers.front());
        fileAnswers.pop_front();
        // An empty answer plays the cancelled popup and must stay empty. Other answers become
        // absolute against the working directory, whether or not the file exists.
        if (answer.empty()) return answer;
        return QFileInfo(QString::fromStdString(answer)).absoluteFilePath().toStdString();
    }
};

ScriptedBackend& scripted() {
    static ScriptedBackend backend;
    return backend;
}

}  // namespace

}  // namespace tk

using tk::rt;
using tk::scripted;

namespace tk_test {

void enableScriptedMode() { tk::useUiBackend(scripted()); }

void leaveScriptedMode() { tk::useUiBackend(tk::qtBackend()); }

// Leaves `frames` alone: each runLoop in progress still has to pop its own entry.
void reset() {
    scripted().promptAnswers.clear();
    scripted().buttonAnswers.clear();
    scripted().fileAnswers.clear();
    scripted().loopScripts.clear();
    scripted().popups.clear();
    rt().closeComCalls.clear();
    rt().suspended = false;
}

void answerPrompt(const std::string& text, bool ok) { scripted().promptAnswers.emplace_back(text, ok); }
void answerButton(int button) { scripted().buttonAnswers.push_back(button); }

// The lambda borrows `path`, so this relies on onWindow finishing the work before it returns.
void answerFile(const std::string& path) {
    tk::onWindow([&] {
        scripted().fileAnswers.push_back(path);
        return 0;
    });
}

// A reference to the live list, not a snapshot: later popups, clearPopups() and reset() change
// what the caller sees.
const std::vector<Popup>& popups() { return scripted().popups; }
void clearPopups() { scripted().popups.clear(); }

void queueLoopScript(std::function<void()> script) { scripted().loopScripts.push_back(std::move(script)); }

}  // namespace tk_test

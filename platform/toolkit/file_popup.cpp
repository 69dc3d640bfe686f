// FileSelectPopup: Qt's file dialog over the panel the operator is looking
// at; in scripted mode the next queued answer.
#include "file_popup.h"

#include "program_thread.h"
#include "runtime.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>
#include <deque>
#include <string>

using namespace tk;

namespace {

std::deque<std::string>& scriptedAnswers() {
    static std::deque<std::string> answers;
    return answers;
}

std::string orEmpty(const char* text) { return text ? text : ""; }

QString nameFilter(const std::string& types) {
    if (types.empty()) return "All files (*)";
    QString list = QString::fromStdString(types);
    list.replace(';', ' ');
    return QStringLiteral("%1;;All files (*)").arg(list);
}

int deliver(const std::string& path, bool existedBefore, char* pathName, int pathSize) {
    if (path.empty()) return VAL_NO_FILE_SELECTED;
    if (path.size() + 1 > static_cast<std::size_t>(pathSize)) return TK_ERR_BAD_VALUE;
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    return existedBefore ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

}  // namespace

namespace tk_test {
void answerFile(const std::string& path) {
    onWindow([&] {
        scriptedAnswers().push_back(path);
        return 0;
    });
}
}  // namespace tk_test

extern "C" int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                               const char* title, int buttonLabel, char* pathName, int pathSize) {
    if (!pathName || pathSize <= 0) return TK_ERR_BAD_ARGUMENT;
    pathName[0] = '\0';
    return onWindow([&]() -> int {
        const std::string t = orEmpty(title);
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        if (rt().scripted) {
            rt().popups.push_back({"file", t, orEmpty(defaultFileSpec), orEmpty(defaultDirectory)});
            if (scriptedAnswers().empty()) {
                warn("FileSelectPopup: no scripted answer queued for \"" + t + "\"; cancelling");
                return VAL_NO_FILE_SELECTED;
            }
            std::string answer = scriptedAnswers().front();
            scriptedAnswers().pop_front();
            if (!answer.empty()) answer = QFileInfo(QString::fromStdString(answer)).absoluteFilePath().toStdString();
            return deliver(answer, !answer.empty() && QFileInfo::exists(QString::fromStdString(answer)), pathName,
                           pathSize);
        }
        const QString dir = defaultDirectory && *defaultDirectory ? QString(defaultDirectory) : QDir::currentPath();
        QFileDialog dialog(dialogAnchor(), QString::fromStdString(t), dir, nameFilter(orEmpty(fileTypeList)));
        const bool save = buttonLabel == VAL_SAVE_BUTTON;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (defaultFileSpec && *defaultFileSpec) dialog.selectFile(defaultFileSpec);
        dialog.setWindowModality(Qt::ApplicationModal);
        ++rt().dispatchDepth;  // panels discarded by ticks meanwhile must outlive the dialog's loop
        const int result = dialog.exec();
        --rt().dispatchDepth;
        if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return VAL_NO_FILE_SELECTED;
        const std::string path = QFileInfo(dialog.selectedFiles().front()).absoluteFilePath().toStdString();
        return deliver(path, QFileInfo::exists(QString::fromStdString(path)), pathName, pathSize);
    });
}

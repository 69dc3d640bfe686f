// The file-selection popup. In scripted mode it never blocks: it is recorded
// (kind "file") and takes the next queued prompt answer as the chosen path,
// a cancelled answer as no file chosen.
#include "program_thread.h"
#include "runtime.h"
#include "text_copy.h"

#include <QFileDialog>
#include <QFileInfo>

#include <string>

using namespace tk;

extern "C" int FileSelectPopup(const char* defaultDirectory, const char* defaultFileName, const char* fileTypeList,
                               const char* title, int buttonLabel, char* pathName) {
    return onWindow([&]() -> int {
        if (!pathName) return TK_ERR_BAD_ARGUMENT;
        if (buttonLabel != VAL_SAVE_BUTTON && buttonLabel != VAL_SELECT_BUTTON) return TK_ERR_BAD_ARGUMENT;
        pathName[0] = '\0';
        const std::string t = title ? title : "";
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        std::string chosen;
        if (rt().scripted) {
            rt().popups.push_back({"file", t, defaultFileName ? defaultFileName : ""});
            if (rt().promptAnswers.empty()) {
                warn("FileSelectPopup: no scripted answer queued for \"" + t + "\"; no file chosen");
                return VAL_NO_FILE_SELECTED;
            }
            auto [text, ok] = rt().promptAnswers.front();
            rt().promptAnswers.pop_front();
            if (!ok) return VAL_NO_FILE_SELECTED;
            chosen = text;
        } else {
            QString start = QString::fromUtf8(defaultDirectory ? defaultDirectory : "");
            if (defaultFileName && *defaultFileName)
                start = start.isEmpty() ? QString::fromUtf8(defaultFileName) : start + "/" + QString::fromUtf8(defaultFileName);
            QFileDialog dialog(nullptr, QString::fromStdString(t), start, QString::fromUtf8(fileTypeList ? fileTypeList : ""));
            dialog.setAcceptMode(buttonLabel == VAL_SAVE_BUTTON ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            if (buttonLabel == VAL_SELECT_BUTTON) dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setWindowModality(Qt::ApplicationModal);
            placeOver(&dialog, dialogAnchor());
            ++rt().dispatchDepth;  // panels discarded by ticks meanwhile must outlive the dialog's loop
            const int result = dialog.exec();
            --rt().dispatchDepth;
            if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return VAL_NO_FILE_SELECTED;
            chosen = dialog.selectedFiles().front().toStdString();
        }
        if (chosen.empty()) return VAL_NO_FILE_SELECTED;
        // A path cut to fit would name another file: refuse it instead.
        if (chosen.size() >= MAX_PATHNAME_LEN) return TK_ERR_BAD_VALUE;
        copyBounded(chosen, pathName, MAX_PATHNAME_LEN);
        return QFileInfo::exists(QString::fromStdString(chosen)) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
    });
}

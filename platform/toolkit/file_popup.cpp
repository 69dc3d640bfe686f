// FileSelectPopup: the back end asks for the file; the path goes back whole
// or not at all.
#include "file_popup.h"

#include "panel_model.h"
#include "program_thread.h"
#include "ui_backend.h"

#include <QFileInfo>

#include <cstring>
#include <string>

using namespace tk;

namespace {

// Building a std::string from a null pointer is undefined, so a null argument becomes an empty
// string.
std::string orEmpty(const char* text) { return text ? text : ""; }

// An empty path means the operator cancelled. The size check counts the closing NUL: "/tmp/a.csv"
// has 10 bytes and needs a pathSize of at least 11.
int deliver(const std::string& path, char* pathName, int pathSize) {
    if (path.empty()) return VAL_NO_FILE_SELECTED;
    const bool existed = QFileInfo::exists(QString::fromStdString(path));
    if (path.size() + 1 > static_cast<std::size_t>(pathSize)) return TK_ERR_BAD_VALUE;
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    return existed ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

}  // namespace

extern "C" int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                               const char* title, int buttonLabel, char* pathName, int pathSize) {
    if (!pathName || pathSize <= 0) return TK_ERR_BAD_ARGUMENT;
    // Cleared first, so a cancel or a later error leaves the caller an empty string.
    pathName[0] = '\0';
    return onWindow([&]() -> int {
        if (!rt().initialised) return TK_ERR_NO_RUNTIME;
        FileRequest request;
        request.title = orEmpty(title);
        request.directory = orEmpty(defaultDirectory);
        request.fileSpec = orEmpty(defaultFileSpec);
        request.types = orEmpty(fileTypeList);
        // Any other label than VAL_SAVE_BUTTON asks for a file to open.
        request.save = buttonLabel == VAL_SAVE_BUTTON;
        return deliver(uiBackend().choosePath(request), pathName, pathSize);
    });
}

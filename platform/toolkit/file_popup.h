/* File-selection popup. */
#ifndef DOVIRAZ_TOOLKIT_FILE_POPUP_H
#define DOVIRAZ_TOOLKIT_FILE_POPUP_H

#include "toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a path, NUL included. */
#define MAX_PATHNAME_LEN 1024

#define VAL_NO_FILE_SELECTED 0
#define VAL_EXISTING_FILE_SELECTED 1
#define VAL_NEW_FILE_SELECTED 2

#define VAL_OK_BUTTON 0   /* choose an existing file */
#define VAL_SAVE_BUTTON 1 /* choose a file to write, new or existing */

/* Lets the operator choose a file, starting in `defaultDirectory` (NULL or
 * "": the working directory) with `defaultFileSpec` as the proposed name and
 * `fileTypeList` as the filter ("*.csv;*.txt"). Writes the absolute path
 * into `pathName` (at most `pathSize` bytes with NUL). Returns one of the
 * VAL_*_SELECTED codes; TK_ERR_BAD_VALUE, with `pathName` empty, when the
 * path does not fit (it is never cut short). Tests answer it with
 * tk_test::answerFile. */
TK_API int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                           const char* title, int buttonLabel, char* pathName, int pathSize);

#ifdef __cplusplus
}

#include <string>

namespace tk_test {
// Queues the answer of the next FileSelectPopup: a path, or "" to cancel.
void answerFile(const std::string& path);
}  // namespace tk_test
#endif

#endif

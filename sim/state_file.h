#ifndef QRVSIM_STATE_FILE_H
#define QRVSIM_STATE_FILE_H

#include <string>

#include "stored_settings.h"

namespace qrvsim {

// The --state file: one "key=value" line per stored setting, texts escaped.

// Reads the file into settings. A missing file leaves the defaults and
// succeeds; an unreadable or malformed one fails with a message in *error.
bool loadStoredSettings(const std::string& path, StoredSettings& settings, std::string* error);

// Writes a temporary file beside the target and renames it over, so a crash
// never leaves a half-written state behind.
bool saveStoredSettings(const std::string& path, const StoredSettings& settings, std::string* error);

}  // namespace qrvsim

#endif

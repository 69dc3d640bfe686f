// The folder that holds this user's lock files. Only its owner may write to
// it: another user who could create or replace it could hold our locks, block
// every lock we take, or point the lock files somewhere else.
#ifndef KVISA_LOCK_FOLDER_H
#define KVISA_LOCK_FOLDER_H

#include "kvisa.h"
#include "unique_fd.h"

namespace kvisa {

// Opens (creating where missing) the lock folder:
//   $XDG_RUNTIME_DIR/kvisa-locks when XDG_RUNTIME_DIR is an absolute path,
//   else /tmp/kvisa-locks-<uid>;
// and when that one is unusable (another user's, a symbolic link, not a
// folder, or writable by group or others), <home>/.cache/kvisa-locks, home
// being $HOME when absolute, else the user's entry in the password database.
// A folder is usable when it is a real directory owned by the effective user
// and writable by nobody else. Falling back, or failing, says on standard
// error (once per process) which folder was refused and why.
// VI_ERROR_SYSTEM_ERROR when neither folder is usable.
ViStatus openLockFolder(UniqueFd& folder);

}  // namespace kvisa

#endif

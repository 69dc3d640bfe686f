// Where the lock files live. In /tmp another user can create our folder's
// name before we do, and since /tmp is sticky we could never remove it: a
// folder we would refuse then would block every lock of ours for good. So a
// refused folder is passed over for one in our home, which nobody else can
// create for us; and all our processes pass over it alike, so they still
// meet in the same folder.
#include "lock_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kvisa {
namespace {

// Why a folder with these attributes cannot hold our locks; empty when it can.
std::string refusal(const struct stat& st) {
    char why[128] = "";
    if (!S_ISDIR(st.st_mode))
        std::snprintf(why, sizeof why, "it is not a folder");
    else if (st.st_uid != geteuid())
        std::snprintf(why, sizeof why, "it belongs to uid %u, not to uid %u", static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(geteuid()));
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        std::snprintf(why, sizeof why, "it is writable by group or others (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
    return why;
}

std::string failed(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Creates `name` under `parent` where missing (0700) and opens it, never
// through a symbolic link in its last component; then checks what was opened,
// not what the name pointed to a moment before. Empty on success, else why not.
std::string openPrivate(int parent, const char* name, UniqueFd& out) {
    out.reset();
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return failed("it cannot be created", errno);
    UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Say what is wrong with it where we can see (another user's folder is
        // usually closed to us, so that is what keeps us out).
        const int err = errno;
        struct stat st {};
        if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
            if (std::string why = refusal(st); !why.empty()) return why;
        }
        return failed("it cannot be opened", err);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return failed("it cannot be examined", errno);
    std::string why = refusal(st);
    if (why.empty()) out = std::move(fd);
    return why;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(geteuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// <home>/.cache/kvisa-locks. The home folder itself must be ours and closed
// to others as well, or whoever may write there could swap .cache for theirs.
// Empty on success, else the refused folder and why.
std::string openInHome(const std::string& home, UniqueFd& out) {
    if (home.empty()) return "no home folder is known ($HOME is unset and the user has no password entry)";
    UniqueFd homeFd(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!homeFd.valid()) {
        const int err = errno;
        if (stat(home.c_str(), &st) == 0) {
            if (std::string why = refusal(st); !why.empty()) return home + ": " + why;
        }
        return home + ": " + failed("it cannot be opened", err);
    }
    if (fstat(homeFd.get(), &st) != 0) return home + ": " + failed("it cannot be examined", errno);
    if (std::string why = refusal(st); !why.empty()) return home + ": " + why;
    UniqueFd cache;
    if (std::string why = openPrivate(homeFd.get(), ".cache", cache); !why.empty()) return home + "/.cache: " + why;
    if (std::string why = openPrivate(cache.get(), "kvisa-locks", out); !why.empty())
        return home + "/.cache/kvisa-locks: " + why;
    return {};
}

// Once per process and kind (a fork's child says it again): every session
// that locks would repeat it.
std::atomic<pid_t> fellBackIn{0};
std::atomic<pid_t> failedIn{0};

void sayOnce(std::atomic<pid_t>& saidIn, const std::string& text) {
    if (saidIn.exchange(getpid()) != getpid()) std::fprintf(stderr, "kvisa: %s\n", text.c_str());
}

}  // namespace

ViStatus openLockFolder(UniqueFd& folder) {
    char path[512];
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    int n;
    if (runtime != nullptr && runtime[0] == '/')
        n = std::snprintf(path, sizeof path, "%s/kvisa-locks", runtime);
    else
        n = std::snprintf(path, sizeof path, "/tmp/kvisa-locks-%u", static_cast<unsigned>(geteuid()));
    std::string refused;
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        refused = "$XDG_RUNTIME_DIR/kvisa-locks: the name is too long";
    else if (std::string why = openPrivate(AT_FDCWD, path, folder); !why.empty())
        refused = std::string(path) + ": " + why;
    if (refused.empty()) return VI_SUCCESS;

    const std::string home = homeFolder();
    if (std::string why = openInHome(home, folder); !why.empty()) {
        sayOnce(failedIn, "no folder can hold resource locks: " + refused + "; and " + why);
        return VI_ERROR_SYSTEM_ERROR;
    }
    sayOnce(fellBackIn, "resource locks are kept in " + home + "/.cache/kvisa-locks, since " + refused);
    return VI_SUCCESS;
}

}  // namespace kvisa

/*
 * Builds the ordered list of panel directories and resolves a file name against it, the first
 * match winning. The list is made anew on each call, so a changed working directory or
 * DOVIRAZ_PANELS takes effect at once. The C function reports that same list as text, one
 * directory per line.
 */
#include "search_path.h"

#include "text_copy.h"
#include "toolkit.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tk {

namespace {
std::string programDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // A link that cannot be read gives "", and panelSearchDirs then leaves out both program
    // directories.
    return ec ? std::string() : exe.parent_path().string();
}
}  // namespace

std::vector<std::string> panelSearchDirs() {
    std::vector<std::string> dirs;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) {
        dirs.push_back(cwd.string());
        dirs.push_back((cwd / "panels").string());
    }
    if (const char* env = std::getenv("DOVIRAZ_PANELS"); env && *env) dirs.emplace_back(env);
    const std::string exeDir = programDir();
    if (!exeDir.empty()) {
        dirs.push_back((fs::path(exeDir) / "panels").string());
        // The ".." is folded as text, without touching the disk: /opt/app/bin gives
        // /opt/app/share/doviraz/panels.
        dirs.push_back((fs::path(exeDir) / ".." / "share" / "doviraz" / "panels").lexically_normal().string());
    }
    return dirs;
}

std::string resolvePanelFile(const std::string& name) {
    if (name.empty()) return {};
    std::error_code ec;
    const fs::path given(name);
    if (given.is_absolute()) return fs::is_regular_file(given, ec) ? name : std::string();
    for (const std::string& dir : panelSearchDirs()) {
        const fs::path candidate = fs::path(dir) / given;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace tk

extern "C" int TkPanelSearchPath(char* buffer, int size) {
    if (size < 0 || (size > 0 && !buffer)) return TK_ERR_BAD_ARGUMENT;
    std::string list;
    for (const std::string& dir : tk::panelSearchDirs()) {
        if (!list.empty()) list += '\n';
        list += dir;
    }
    // A size of 0, with or without a buffer, just asks for the length. The return value is the
    // whole list's length whatever the size: "/a" and "/b" give 5.
    if (size > 0) tk::copyBounded(list, buffer, size);
    return static_cast<int>(list.size());
}

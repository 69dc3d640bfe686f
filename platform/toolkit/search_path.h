// Where LoadPanel looks for a panel file given by a relative name.
#ifndef DOVIRAZ_TOOLKIT_SEARCH_PATH_H
#define DOVIRAZ_TOOLKIT_SEARCH_PATH_H

#include <string>
#include <vector>

namespace tk {

// In order: the working directory, its panels/ folder, $DOVIRAZ_PANELS,
// <program dir>/panels, <program dir>/../share/doviraz/panels.
std::vector<std::string> panelSearchDirs();

// The path of the first existing regular file, or "" when none; absolute
// names are taken as given.
std::string resolvePanelFile(const std::string& name);

}  // namespace tk

#endif

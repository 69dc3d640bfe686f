// The program's table of callbacks is kept by hand, and the toolkit finds a
// name missing from it only when a panel naming it is loaded, which for a
// dialog is when the operator first opens it. So every panel file is loaded
// here, and each callback it names must be bound.
#include "app_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using apptest::AppHarness;

TEST(CallbackTable, EveryCallbackAPanelFileNamesIsRegistered) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.running());
    static const std::regex kCallbackProperty(R"re(name="callback"[^>]*>\s*<string>([^<]+)</string>)re");
    int named = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(std::getenv("DOVIRAZ_PANELS"))) {
        if (entry.path().extension() != ".uir") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const int panel = LoadPanel(0, entry.path().c_str(), 1);
        ASSERT_GT(panel, 0) << "the load refuses a callback name the program has not registered";
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::sregex_iterator m(text.begin(), text.end(), kCallbackProperty), end; m != end; ++m) {
            ++named;
            EXPECT_GT(TkCtrlWithCallback(panel, (*m)[1].str().c_str()), 0) << (*m)[1];
        }
        DiscardPanel(panel);
    }
    EXPECT_GT(named, 0) << "no callback names found: has the panel file format changed?";
}

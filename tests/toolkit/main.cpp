#include "toolkit.h"
#include "toolkit_test.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Discovery runs the program outside ctest's environment, and ctest hands
    // on only the first entry of the environment list.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("DOVIRAZ_PANELS", TK_PANEL_DIR, 0);
    tk_test::enableScriptedMode();
    if (!InitCVIRTEEx(0, argv, nullptr)) return 1;
    return RUN_ALL_TESTS();
}

// Every test program starts with the environment its tests expect: the
// simulated supply to launch, the panel files to load, and a display-less Qt.
// Values already set by the caller win.
#include <cstdlib>

namespace {

__attribute__((constructor)) void applyTestEnvironment() {
    setenv("QRV_SIM", DOVIRAZ_TEST_QRV_SIM, 0);
    setenv("DOVIRAZ_PANELS", DOVIRAZ_TEST_PANELS, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace

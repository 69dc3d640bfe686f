/*
 * Starts the program in demonstration mode, checks its built-in identity and first voltage
 * reading, and quits with code 0.
 */
#include "app_harness.h"

#include <gtest/gtest.h>

using apptest::AppHarness;

TEST(DemoStart, ShowsBuiltInValues) {
    auto app = AppHarness::demo();
    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.text(MAIN_IDENTITY), "Valdring, QRV100-150, SN123456, 1.01, 1.01");
    app.tick(5);
    EXPECT_EQ(app.text(MAIN_MEAS_VOLT), "0.00");
    EXPECT_EQ(app.quit(), 0);
}
